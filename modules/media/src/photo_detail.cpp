#include "lumivane/media/photo_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumivane::media {
namespace {

double clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

constexpr double kDiagonal = 0.7071067811865476;

}  // namespace

double motion_blur(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height) {
  if (width < 8 || height < 8) return 0;
  const std::size_t w = width;
  const auto at = [&](std::size_t x, std::size_t y) { return static_cast<int>(grey[y * w + x]); };
  double horizontal = 0;
  double vertical = 0;
  double falling = 0;
  double rising = 0;
  for (std::size_t y = 1; y + 2 <= height; y += 2) {
    for (std::size_t x = 1; x + 2 <= width; x += 2) {
      const int p = at(x, y);
      horizontal += std::abs(at(x + 1, y) - p);
      vertical += std::abs(at(x, y + 1) - p);
      falling += std::abs(at(x + 1, y + 1) - p) * kDiagonal;
      rising += std::abs(at(x - 1, y + 1) - p) * kDiagonal;
    }
  }
  const double largest = std::max({horizontal, vertical, falling, rising});
  const double smallest = std::min({horizontal, vertical, falling, rising});
  if (largest <= 0) return 0;
  return clamp01((1.0 - smallest / largest - 0.18) / 0.32);
}

double noise_level(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height) {
  if (width < 32 || height < 32) return 0;
  const std::size_t w = width;
  const auto at = [&](std::size_t x, std::size_t y) { return static_cast<int>(grey[y * w + x]); };
  std::vector<double> block_means;
  for (std::size_t y0 = 1; y0 + 17 < height; y0 += 16) {
    for (std::size_t x0 = 1; x0 + 17 < width; x0 += 16) {
      long sum = 0;
      for (std::size_t y = y0; y < y0 + 16; ++y) {
        for (std::size_t x = x0; x < x0 + 16; ++x) {
          // The 3 x 3 second-difference kernel (1 -2 1 / -2 4 -2 / 1 -2 1): blind to flat areas and ramps.
          const int response = at(x - 1, y - 1) - 2 * at(x, y - 1) + at(x + 1, y - 1) - 2 * at(x - 1, y) +
                               4 * at(x, y) - 2 * at(x + 1, y) + at(x - 1, y + 1) - 2 * at(x, y + 1) +
                               at(x + 1, y + 1);
          sum += std::abs(response);
        }
      }
      block_means.push_back(static_cast<double>(sum) / 256.0);
    }
  }
  std::sort(block_means.begin(), block_means.end());
  const double quiet = block_means[block_means.size() / 10];
  // For Gaussian noise of deviation s the kernel's mean absolute response is 6 s sqrt(2 / pi).
  const double sigma = quiet * 1.2533141373155001 / 6.0;
  return clamp01((sigma - 1.2) * 0.25);
}

double color_cast(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  double a = 0;
  double b = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pixels; i += 3) {
    const double r = rgb[i * 3];
    const double g = rgb[i * 3 + 1];
    const double bl = rgb[i * 3 + 2];
    const double luma = 0.299 * r + 0.587 * g + 0.114 * bl;
    if (luma < 35 || luma > 220) continue;
    a += bl - (r + g) / 2;
    b += r - g;
    ++kept;
  }
  if (kept == 0) return 0;
  a /= static_cast<double>(kept);
  b /= static_cast<double>(kept);
  return clamp01((std::sqrt(a * a + b * b) - 45.0) / 50.0);
}

bool face_cut(const std::vector<core::Face>& faces) {
  return std::any_of(faces.begin(), faces.end(), [](const core::Face& f) {
    return f.h >= 0.06 && (f.x < 0.004 || f.y < 0.004 || f.y + f.h > 0.996 || f.x + f.w > 0.996);
  });
}

EyeCounts count_eyes(const std::vector<core::Face>& faces) {
  EyeCounts counts;
  for (const core::Face& face : faces) {
    if (!face.eyes_open) continue;
    ++counts.checked;
    if (*face.eyes_open < kEyesClosedBelow) ++counts.closed;
  }
  return counts;
}

}  // namespace lumivane::media
