#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lumivane/core/measurement.h"

namespace lumivane::media {

// A grey image: one byte per pixel (0 black, 255 white), rows top to bottom without padding, so pixel (x, y)
// is byte y * width + x. Bytes past width * height are ignored.

// Exposure, clipping, contrast, global sharpness and the 64-bit difference hash of a grey image; `detail` is
// left absent. Nothing when a side is 8 pixels or less or the buffer holds fewer than width * height bytes.
std::optional<core::ImageSignals> image_signals(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                std::uint32_t height);

// Grey values (77 R + 150 G + 29 B) >> 8 of packed 8-bit RGB pixels; a trailing partial pixel is dropped.
std::vector<std::uint8_t> rgb_to_luma(std::span<const std::uint8_t> rgb);

}  // namespace lumivane::media
