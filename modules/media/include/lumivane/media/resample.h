#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// The size that fits `width` x `height` into a box x box square keeping the aspect ratio: unchanged when the
// longer side is at most the box (never enlarged), otherwise each side times box / longer side, rounded to
// the nearest integer and at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_in_box(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t box);

// A separable triangle (linear) filter that shrinks 8-bit RGB rows as they arrive, so the source picture is
// never held whole. The support widens with the ratio, pixel centres sit at +0.5, weights are normalised, the
// intermediate is float and the order of arithmetic is fixed: the same input always gives the same bytes.
class TriangleResampler {
 public:
  TriangleResampler(std::uint32_t in_width, std::uint32_t in_height, std::uint32_t out_width,
                    std::uint32_t out_height);

  // Source row `y` (rows must come in order 0, 1, ...) as in_width x 3 floats on the 0..255 scale.
  void push_row(std::span<const float> rgb);

  // After the last row: the out_width x out_height 8-bit RGB picture.
  DecodedImage finish();

 private:
  struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;
  };
  static std::vector<Taps> make_taps(std::uint32_t in_size, std::uint32_t out_size);

  std::uint32_t in_width_, in_height_, out_width_, out_height_;
  std::vector<Taps> columns_;
  std::vector<Taps> rows_;
  std::uint32_t next_row_ = 0;
  std::uint32_t next_out_row_ = 0;                // first output row still accumulating
  std::vector<float> horizontal_;                 // one shrunk source row
  std::vector<std::vector<float>> accumulators_;  // by output row, while it is open
  DecodedImage out_;
};

// Shrinks (or copies, when the size is unchanged) any decoded picture to out_width x out_height 8-bit RGB.
DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t out_width, std::uint32_t out_height);

}  // namespace lumivane::media
