/*
 * Scores photo quality from cached or freshly made previews. measure_photo decodes the small grid
 * preview to grey for image_signals. It then measures finer detail on the larger loupe preview:
 * faces and closed eyes, faces cut by the frame edge, directional blur, noise, colour cast and the
 * sharpest of 36 tiles. Without a usable loupe, only peak_sharpness is filled, taken from the
 * grid's sharpness. Each of the four numeric scores is clamped to 0..1.
 */
#include "lumivane/media/photo_detail.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "lumivane/media/base64.h"
#include "lumivane/media/face_metrics.h"
#include "lumivane/media/image_signals.h"
#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/preview.h"
#include "lumivane/media/region_measures.h"

namespace lumivane::media {
namespace {

double clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// This is 1 / sqrt(2). Diagonal steps are sqrt(2) pixels long, so their differences are scaled to
// match the straight ones.
constexpr double kDiagonal = 0.7071067811865476;

// The preview's JPEG as 8-bit RGB, or nothing when it is not ready or does not decode.
std::optional<DecodedImage> preview_rgb(const PreviewResult& preview) {
  if (!preview.is_ready()) return std::nullopt;
  const std::vector<std::uint8_t> bytes = decode_base64(preview.image().jpeg_base64);
  if (bytes.empty()) return std::nullopt;
  auto decoded = decode_jpeg_bounded(bytes);
  if (!decoded) return std::nullopt;
  return to_rgb8(*decoded);
}

// Grey with the Rec. 709 weights, rounded to the nearest level.
std::vector<std::uint8_t> grid_grey(const DecodedImage& rgb) {
  const std::size_t pixels = static_cast<std::size_t>(rgb.width) * rgb.height;
  std::vector<std::uint8_t> grey(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const double value =
        0.2126 * rgb.pixels[i * 3] + 0.7152 * rgb.pixels[i * 3 + 1] + 0.0722 * rgb.pixels[i * 3 + 2];
    // The weights sum to 1, so the value stays at or below 255 apart from floating rounding.
    grey[i] = static_cast<std::uint8_t>(std::min(255L, std::lround(value)));
  }
  return grey;
}

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // Truncates, so 1.9 ms gives 1; a non-positive span gives 0.
  return ns.count() <= 0 ? 0 : static_cast<std::uint64_t>(ns.count()) / 1'000'000;
}

}  // namespace

double motion_blur(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height) {
  if (width < 8 || height < 8) return 0;
  const std::size_t w = width;
  const auto at = [&](std::size_t x, std::size_t y) { return static_cast<int>(grey[y * w + x]); };
  double horizontal = 0;
  double vertical = 0;
  double falling = 0;
  double rising = 0;
  // Samples every second pixel from (1, 1) and stops one short of each edge, so x - 1 and x + 1
  // stay in range.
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
  // Blur along one direction flattens the gradients there, which lowers smallest / largest. A
  // ratio of 0.82 or more scores 0 and 0.5 or less scores 1; 0.66 gives (0.34 - 0.18) / 0.32 =
  // 0.5.
  return clamp01((1.0 - smallest / largest - 0.18) / 0.32);
}

double noise_level(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height) {
  if (width < 32 || height < 32) return 0;
  const std::size_t w = width;
  const auto at = [&](std::size_t x, std::size_t y) { return static_cast<int>(grey[y * w + x]); };
  std::vector<double> block_means;
  // Uses 16 x 16 blocks from (1, 1). Requiring y0 + 17 < height keeps the kernel's lower and right
  // neighbours inside, and a 32 x 32 picture yields at least one block.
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
  // The 10th-percentile block is the least textured one, where the response is mostly noise.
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
  // Takes every third pixel, and only mid-tones (Rec. 601 luma 35..220). a is blue against the
  // mean of red and green, and b is red against green.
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
  // Mean offsets a = 30 and b = 40 give a length of 50 and a score of 0.1; a length of 45 or less
  // scores 0, and 95 or more scores 1.
  return clamp01((std::sqrt(a * a + b * b) - 45.0) / 50.0);
}

bool face_cut(const std::vector<core::Face>& faces) {
  return std::any_of(faces.begin(), faces.end(), [](const core::Face& f) {
    // Compared as fractions of the frame: a face at least 0.06 tall that comes within 0.004 of any
    // edge.
    return f.h >= 0.06 && (f.x < 0.004 || f.y < 0.004 || f.y + f.h > 0.996 || f.x + f.w > 0.996);
  });
}

double peak_sharpness(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height) {
  double largest = 0;
  for (std::uint64_t i = 0; i < 6; ++i) {
    for (std::uint64_t j = 0; j < 6; ++j) {
      // The 64-bit products keep i * width from overflowing. The integer bounds make the 6 x 6
      // tiles cover the whole picture; for example, width 1000 gives 0..166, then 166..333, and so
      // on.
      const auto x0 = static_cast<std::uint32_t>(i * width / 6);
      const auto x1 = static_cast<std::uint32_t>((i + 1) * width / 6);
      const auto y0 = static_cast<std::uint32_t>(j * height / 6);
      const auto y1 = static_cast<std::uint32_t>((j + 1) * height / 6);
      largest = std::max(largest, region_laplacian_variance(grey, width, height, x0, y0, x1, y1));
    }
  }
  // A tile value of 300 or more scores 1.
  return clamp01(largest / 300.0);
}

core::Detail measure_detail(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> grey = rgb_to_luma(rgb);
  core::Detail detail;
  if (auto faces = score_faces(grey, width, height, EyeCheck::SharpFacesOnly)) {
    detail.faces = std::move(*faces);
    detail.faces_checked = true;
  }
  // When faces were not scored, the list is empty and the eye counts keep their defaults.
  const EyeCounts eyes = count_eyes(detail.faces);
  detail.eyes_checked = eyes.checked;
  detail.eyes_closed = eyes.closed;
  detail.face_cut = face_cut(detail.faces);
  detail.motion_blur = motion_blur(grey, width, height);
  detail.noise = noise_level(grey, width, height);
  detail.color_cast = color_cast(rgb, width, height);
  detail.peak_sharpness = peak_sharpness(grey, width, height);
  return detail;
}

core::Detail fallback_detail(double grid_sharpness) {
  core::Detail detail;
  detail.peak_sharpness = grid_sharpness;
  return detail;
}

std::optional<core::PhotoMeasurement> measure_photo(const std::filesystem::path& preview_root,
                                                    const PhotoSource& source) {
  const auto start = std::chrono::steady_clock::now();
  const PreviewPair previews =
      get_previews(preview_root, source.content_hash, source.path, source.kind, source.orientation);

  const auto grid = preview_rgb(previews.grid);
  // Without a grid preview, or without signals from it, there is no measurement at all; a missing
  // loupe only degrades the detail.
  if (!grid) return std::nullopt;
  auto signals = image_signals(grid_grey(*grid), grid->width, grid->height);
  if (!signals) return std::nullopt;

  const auto loupe = preview_rgb(previews.loupe);
  signals->detail = loupe ? measure_detail(loupe->pixels, loupe->width, loupe->height)
                          : fallback_detail(signals->sharpness);
  return core::PhotoMeasurement{std::move(*signals), whole_ms_since(start)};
}

EyeCounts count_eyes(const std::vector<core::Face>& faces) {
  EyeCounts counts;
  for (const core::Face& face : faces) {
    // Faces without an eye score are not counted as checked.
    if (!face.eyes_open) continue;
    ++counts.checked;
    if (*face.eyes_open < kEyesClosedBelow) ++counts.closed;
  }
  return counts;
}

}  // namespace lumivane::media
