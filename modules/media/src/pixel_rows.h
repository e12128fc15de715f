#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// One row of `image`'s layout as width x 3 bytes of 8-bit RGB (the rule of to_rgb8).
void row_to_rgb8(const DecodedImage& image, const std::uint8_t* row, std::uint8_t* out);

// One row of `image`'s layout as width x 3 floats on the 0..255 scale: grey repeated, alpha dropped, 16-bit
// divided by 257, float clamped to 0..1 and times 255.
void row_to_float_rgb(const DecodedImage& image, const std::uint8_t* row, float* out);

// Keeps the rows of a decoder's stream as one picture.
struct RowCollector {
  DecodedImage image;
  std::size_t filled = 0;

  void begin(const DecodedImage& header) {
    image = header;
    image.pixels.resize(header.row_bytes() * header.height);
    filled = 0;
  }
  void row(const std::uint8_t* data) {
    std::memcpy(image.pixels.data() + filled, data, image.row_bytes());
    filled += image.row_bytes();
  }
};

}  // namespace lumivane::media
