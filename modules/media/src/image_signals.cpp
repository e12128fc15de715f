/*
 * Measures a greyscale picture: brightness, contrast, clipped fractions, a Laplacian-variance
 * sharpness and a 64-bit difference hash. image_signals makes one pass over all pixels for the
 * brightness statistics, then a second pass over interior pixels for sharpness. difference_hash
 * then averages an 8 by 9 grid of bands. rgb_to_luma produces the single-channel input that
 * image_signals expects from packed RGB.
 */
#include "lumivane/media/image_signals.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace lumivane::media {
namespace {

// Divides a side of `size` pixels into `bands` bands; band i covers [first, last). Every band holds at least
// one pixel when size >= bands.
struct Band {
  std::uint64_t first;
  std::uint64_t last;
};

// Integer division spreads the remainder across bands. For example, 10 pixels in 8 bands gives
// starts 0,1,2,3,5,6,7,8, so band 3 covers [3,5) and band 7 covers [8,10).
Band band(std::uint64_t i, std::uint64_t bands, std::uint64_t size) {
  const std::uint64_t first = i * size / bands;
  const std::uint64_t last = std::max((i + 1) * size / bands, first + 1);
  return {first, std::min(last, size)};
}

// For each of 8 row bands, compares 9 neighbouring column-band means left to right and sets a bit
// when the left mean is brighter. Eight bands times 8 comparisons fill all 64 bits, with the top
// row band landing in the highest byte.
std::uint64_t difference_hash(const std::uint8_t* pixels, std::uint64_t width, std::uint64_t height) {
  std::uint64_t hash = 0;
  for (std::uint64_t r = 0; r < 8; ++r) {
    const Band rows = band(r, 8, height);
    std::array<std::uint64_t, 9> means{};
    for (std::uint64_t c = 0; c < 9; ++c) {
      const Band cols = band(c, 9, width);
      std::uint64_t sum = 0;
      for (std::uint64_t y = rows.first; y < rows.last; ++y) {
        const std::uint8_t* row = pixels + y * width;
        for (std::uint64_t x = cols.first; x < cols.last; ++x) sum += row[x];
      }
      const std::uint64_t count = (rows.last - rows.first) * (cols.last - cols.first);
      means[c] = count == 0 ? 0 : sum / count;
    }
    for (std::size_t c = 0; c < 8; ++c) hash = (hash << 1) | (means[c] > means[c + 1] ? 1u : 0u);
  }
  return hash;
}

}  // namespace

std::optional<core::ImageSignals> image_signals(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                std::uint32_t height) {
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  // Sides of 8 or fewer are refused, so each of the 9 column bands and 8 row bands holds a pixel
  // and the Laplacian interior is non-empty. grey must hold at least width*height bytes; any extra
  // bytes are ignored.
  if (w <= 8 || h <= 8 || grey.size() < w * h) return std::nullopt;
  const std::uint8_t* p = grey.data();
  const std::uint64_t n = w * h;

  std::uint64_t sum = 0;
  std::uint64_t sum_squares = 0;
  std::uint64_t shadows = 0;
  std::uint64_t highlights = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t v = p[i];
    sum += v;
    sum_squares += v * v;
    // Values 0 to 5 count as clipped shadows, and 250 to 255 as clipped highlights.
    shadows += v < 6 ? 1 : 0;
    highlights += v > 249 ? 1 : 0;
  }
  const double count = static_cast<double>(n);
  const double mean = static_cast<double>(sum) / count;
  // E[v^2] minus mean^2 can land a hair below zero through rounding, so it is clamped before the
  // square root.
  const double variance = std::max(0.0, static_cast<double>(sum_squares) / count - mean * mean);

  // The Laplacian of 8-bit values is an integer below 2^11, so these double sums stay exact for any image
  // that fits in memory: the result does not depend on the order of the additions.
  double lap_sum = 0;
  double lap_squares = 0;
  for (std::uint64_t y = 1; y + 1 < h; ++y) {
    const std::uint8_t* row = p + y * w;
    for (std::uint64_t x = 1; x + 1 < w; ++x) {
      const double l = 4.0 * row[x] - row[x - 1] - row[x + 1] - row[x - w] - row[x + w];
      lap_sum += l;
      lap_squares += l * l;
    }
  }
  const double interior = static_cast<double>((w - 2) * (h - 2));
  const double lap_mean = lap_sum / interior;
  // The same clamp applies here. sharpness_raw is the variance of the 4-neighbour Laplacian over
  // the (w-2)(h-2) interior pixels.
  const double sharpness_raw = std::max(0.0, lap_squares / interior - lap_mean * lap_mean);

  core::ImageSignals signals;
  signals.mean_luma = mean / 255.0;
  signals.contrast = std::sqrt(variance) / 255.0;
  signals.clipped_shadows = static_cast<double>(shadows) / count;
  signals.clipped_highlights = static_cast<double>(highlights) / count;
  signals.sharpness_raw = sharpness_raw;
  // Scaled so that 900 and above read as 1.0; sharpness_raw keeps the unscaled value.
  signals.sharpness = std::min(1.0, sharpness_raw / 900.0);
  // Zero-padded to 16 lower-case hex digits, so the hash string always has the same length.
  signals.perceptual_hash = fmt::format("{:016x}", difference_hash(p, w, h));
  return signals;
}

std::vector<std::uint8_t> rgb_to_luma(std::span<const std::uint8_t> rgb) {
  // Trailing bytes beyond a multiple of 3 are dropped; 7 bytes give 2 pixels.
  const std::size_t pixels = rgb.size() / 3;
  std::vector<std::uint8_t> grey(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned r = rgb[3 * i];
    const unsigned g = rgb[3 * i + 1];
    const unsigned b = rgb[3 * i + 2];
    // The weights 77, 150 and 29 sum to 256, so the shift divides by 256 and pure white stays
    // white: (256 * 255) >> 8 = 255.
    grey[i] = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
  }
  return grey;
}

}  // namespace lumivane::media
