/*
 * Shrinks or enlarges images with a separable tent filter. fit_in_box picks target sizes.
 * make_taps precomputes per-output normalised weights for each axis. TriangleResampler takes input
 * rows in order through push_row: each row is first filtered horizontally, then added into the
 * pending output rows whose vertical taps cover it. An output row is rounded to 8-bit RGB as soon
 * as its last source row arrives, and finish hands back the image.
 */
#include "lumivane/media/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel_rows.h"

namespace lumivane::media {

std::pair<std::uint32_t, std::uint32_t> fit_in_box(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t box) {
  // The longer side is scaled to the box and the other keeps the ratio, never dropping below 1
  // pixel. For example, 4000×3000 in a 1000 box becomes 1000×750.
  const std::uint32_t longer = std::max(width, height);
  if (longer <= box) return {width, height};
  const double factor = static_cast<double>(box) / static_cast<double>(longer);
  auto side = [factor](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * factor)));
  };
  return {side(width), side(height)};
}

// Each tap list starts at first and holds contiguous positive weights summing to 1. For example, 4
// inputs to 2 outputs give scale 0.5, support 2 and step 0.5. Output 0 is centred at 1.0, so
// pixels 0, 1 and 2 get 0.75, 0.75 and 0.25, which are then divided by 1.75.
std::vector<TriangleResampler::Taps> TriangleResampler::make_taps(std::uint32_t in_size,
                                                                  std::uint32_t out_size) {
  std::vector<Taps> taps(out_size);
  const double scale = static_cast<double>(out_size) / static_cast<double>(in_size);
  // Shrinking widens the filter so every source pixel contributes; enlarging keeps the plain tent.
  const double support = scale < 1.0 ? 1.0 / scale : 1.0;
  const double step = 1.0 / support;
  for (std::uint32_t i = 0; i < out_size; ++i) {
    const double centre = (static_cast<double>(i) + 0.5) / scale;
    const auto first = static_cast<std::int64_t>(std::floor(centre - support));
    const auto last = static_cast<std::int64_t>(std::ceil(centre + support));
    std::vector<double> weights;
    std::int64_t start = -1;
    double total = 0;
    for (std::int64_t j = std::max<std::int64_t>(first, 0); j <= std::min<std::int64_t>(last, in_size - 1);
         ++j) {
      // Distances are measured from pixel centres (j + 0.5), and step scales them so the tent
      // reaches zero at the support edge.
      const double w = 1.0 - std::abs(static_cast<double>(j) + 0.5 - centre) * step;
      if (w <= 0) {
        // The tent is single-peaked, so a non-positive weight after the run has begun means no
        // later pixel contributes.
        if (start >= 0) break;
        continue;
      }
      if (start < 0) start = j;
      weights.push_back(w);
      total += w;
    }
    taps[i].first = static_cast<std::uint32_t>(start);
    taps[i].weights.reserve(weights.size());
    for (double w : weights) taps[i].weights.push_back(static_cast<float>(w / total));
  }
  return taps;
}

TriangleResampler::TriangleResampler(std::uint32_t in_width, std::uint32_t in_height, std::uint32_t out_width,
                                     std::uint32_t out_height)
    : in_width_(in_width),
      in_height_(in_height),
      out_width_(out_width),
      out_height_(out_height),
      columns_(make_taps(in_width, out_width)),
      rows_(make_taps(in_height, out_height)),
      horizontal_(std::size_t{out_width} * 3),
      out_{out_width, out_height, PixelLayout::Rgb, SampleType::U8, {}} {
  // The buffer is sized once here, so push_row only writes into existing rows.
  out_.pixels.resize(out_.row_bytes() * out_height);
}

void TriangleResampler::push_row(std::span<const float> rgb) {
  // Rows past the input height are ignored, and next_row_ is the only record of how many rows
  // arrived.
  if (next_row_ >= in_height_) return;
  const std::uint32_t y = next_row_++;

  for (std::uint32_t x = 0; x < out_width_; ++x) {
    const Taps& taps = columns_[x];
    // Horizontal pass: each output column sums its tap run of source pixels, with 3 floats per
    // pixel.
    const float* src = rgb.data() + std::size_t{taps.first} * 3;
    float r = 0, g = 0, b = 0;
    for (float w : taps.weights) {
      r += w * src[0];
      g += w * src[1];
      b += w * src[2];
      src += 3;
    }
    horizontal_[std::size_t{x} * 3] = r;
    horizontal_[std::size_t{x} * 3 + 1] = g;
    horizontal_[std::size_t{x} * 3 + 2] = b;
  }

  // Output rows open and close in order; each sums its source rows top to bottom.
  for (std::uint32_t o = next_out_row_; o < out_height_ && rows_[o].first <= y; ++o) {
    // accumulators_ holds one buffer per open output row, with the front one belonging to
    // next_out_row_.
    const std::size_t slot = o - next_out_row_;
    if (slot >= accumulators_.size()) accumulators_.emplace_back(horizontal_.size(), 0.0f);
    const Taps& taps = rows_[o];
    const std::size_t index = y - taps.first;
    // An output row whose taps ended before y gets nothing from this row but stays in the loop to
    // keep slot indices aligned.
    if (index >= taps.weights.size()) continue;
    const float w = taps.weights[index];
    float* acc = accumulators_[slot].data();
    for (std::size_t k = 0; k < horizontal_.size(); ++k) acc[k] += w * horizontal_[k];
  }
  while (next_out_row_ < out_height_ && !accumulators_.empty() &&
         rows_[next_out_row_].first + rows_[next_out_row_].weights.size() - 1 <= y) {
    std::uint8_t* dst = out_.pixels.data() + out_.row_bytes() * next_out_row_;
    const std::vector<float>& acc = accumulators_.front();
    for (std::size_t k = 0; k < acc.size(); ++k) {
      dst[k] = static_cast<std::uint8_t>(std::clamp(acc[k], 0.0f, 255.0f) + 0.5f);
    }
    accumulators_.erase(accumulators_.begin());
    ++next_out_row_;
  }
}

// Moves the image out, so the resampler holds no image after this call.
DecodedImage TriangleResampler::finish() {
  return std::move(out_);
}

DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t out_width, std::uint32_t out_height) {
  // An equal size skips filtering and only converts to 8-bit RGB.
  if (out_width == image.width && out_height == image.height) return to_rgb8(image);
  TriangleResampler resampler(image.width, image.height, out_width, out_height);
  std::vector<float> row(std::size_t{image.width} * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    row_to_float_rgb(image, image.row(y), row.data());
    resampler.push_row(row);
  }
  return resampler.finish();
}

}  // namespace lumivane::media
