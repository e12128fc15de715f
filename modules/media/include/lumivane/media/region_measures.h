#pragma once

#include <cstdint>
#include <span>

namespace lumivane::media {

// Measures over the rectangle of columns x0..x1-1 and rows y0..y1-1 of a grey image (see image_signals.h);
// the caller passes at least width * height bytes.

// Population variance of the 4-neighbour Laplacian over the part of the rectangle that lies inside the
// image's interior (border rows and columns excluded); 0 when fewer than 16 pixels remain.
double region_laplacian_variance(std::span<const std::uint8_t> grey, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                 std::uint32_t y1);

// Mean grey level (0..255) of the part of the rectangle inside the image; 0 when it is empty.
double region_mean(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                   std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);

}  // namespace lumivane::media
