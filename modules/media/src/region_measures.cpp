/*
 * Measures rectangles of an 8-bit greyscale image stored row after row with a stride of width
 * bytes. One function scores sharpness as the variance of a 4-neighbour Laplacian, and the other
 * gives the mean brightness.
 */
#include "lumivane/media/region_measures.h"

#include <algorithm>

namespace lumivane::media {

double region_laplacian_variance(std::span<const std::uint8_t> grey, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                 std::uint32_t y1) {
  const std::uint64_t w = width;
  // The rectangle is pulled in by one pixel from every image edge, so each sample's four
  // neighbours stay inside the image. For width 10 with x0 = 0 and x1 = 10, it covers columns 1 to
  // 8.
  const std::uint64_t left = std::max<std::uint64_t>(x0, 1);
  const std::uint64_t right = std::min<std::uint64_t>(x1, width == 0 ? 0 : w - 1);
  const std::uint64_t top = std::max<std::uint64_t>(y0, 1);
  const std::uint64_t bottom = std::min<std::uint64_t>(y1, height == 0 ? 0 : std::uint64_t{height} - 1);
  if (top >= bottom || left >= right) return 0;
  const std::uint64_t count = (bottom - top) * (right - left);
  // Regions under 16 samples give 0 rather than a variance from too few points.
  if (count < 16) return 0;

  const std::uint8_t* p = grey.data();
  double sum = 0;
  double squares = 0;
  for (std::uint64_t y = top; y < bottom; ++y) {
    const std::uint8_t* row = p + y * w;
    for (std::uint64_t x = left; x < right; ++x) {
      const double l = 4.0 * row[x] - row[x - 1] - row[x + 1] - row[x - w] - row[x + w];
      sum += l;
      squares += l * l;
    }
  }
  const double n = static_cast<double>(count);
  const double mean = sum / n;
  // Variance is computed as E[l²] − E[l]², which rounding can push slightly below zero, so it is
  // clamped.
  return std::max(0.0, squares / n - mean * mean);
}

double region_mean(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                   std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  // The end coordinates are exclusive and clipped to the image, and an empty or inverted region
  // gives 0.
  const std::uint64_t right = std::min(x1, width);
  const std::uint64_t bottom = std::min(y1, height);
  if (x0 >= right || y0 >= bottom) return 0;
  const std::uint8_t* p = grey.data();
  std::uint64_t sum = 0;
  for (std::uint64_t y = y0; y < bottom; ++y) {
    const std::uint8_t* row = p + y * std::uint64_t{width};
    for (std::uint64_t x = x0; x < right; ++x) sum += row[x];
  }
  return static_cast<double>(sum) / static_cast<double>((bottom - y0) * (right - x0));
}

}  // namespace lumivane::media
