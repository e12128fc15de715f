/*
 * Turns face boxes on an 8-bit grey picture into per-face measures. Sharpness comes from the
 * Laplacian variance of the eye band and brightness from the mean of the central lower face. Faces
 * large enough get an eye-openness score. score_faces runs detection and passes the boxes to
 * measure_faces. eye_openness takes the stronger of region_spot's scores for the left and right
 * halves of the eye band. Positions and sizes are stored as shares of the picture's width and
 * height.
 */
#include "lumivane/media/face_metrics.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lumivane/media/region_measures.h"

namespace lumivane::media {
namespace {

// A rectangle corner computed in floating point, as a pixel position: at least 0, at most 2^32 - 1,
// truncated.
std::uint32_t corner(double value) {
  // The negated comparison also sends NaN to 0.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

struct Grey {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width;
  std::uint32_t height;

  double mean(double x0, double y0, double x1, double y1) const {
    return region_mean(pixels, width, height, corner(x0), corner(y0), corner(x1), corner(y1));
  }
};

constexpr int kRows = 30;
constexpr int kCols = 40;
using Cells = std::array<std::array<double, kCols>, kRows>;

// The darkest spot of an eye region that has brighter cells left and right of it and is not merely a thin
// horizontal line (lashes, a closed lid), in units of the region's spread; 0 for a flat region.
double region_spot(const Grey& grey, double left, double top, double right, double bottom) {
  // The region is sampled as a 30 by 40 grid of cell means.
  Cells cells;
  const double region_w = right - left;
  const double region_h = bottom - top;
  double sum = 0;
  double squares = 0;
  for (int i = 0; i < kRows; ++i) {
    const std::uint32_t y0 = corner(top + i * region_h / kRows);
    // Each cell covers at least one row (and column below), even when the region has fewer pixels
    // than cells.
    const std::uint32_t y1 = std::max(corner(top + (i + 1) * region_h / kRows), y0 + 1);
    for (int j = 0; j < kCols; ++j) {
      const std::uint32_t x0 = corner(left + j * region_w / kCols);
      const std::uint32_t x1 = std::max(corner(left + (j + 1) * region_w / kCols), x0 + 1);
      const double v = region_mean(grey.pixels, grey.width, grey.height, x0, y0, x1, y1);
      cells[i][j] = v;
      sum += v;
      squares += v * v;
    }
  }
  const double n = kRows * kCols;
  const double mean = sum / n;
  const double spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
  // A region whose cell means vary by less than 3 grey levels is treated as flat.
  if (spread < 3) return 0;
  // Dividing by at least 14 keeps a low-contrast region from inflating small differences.
  const double scale = std::max(spread, 14.0);

  auto block = [&cells](int r, int c) {
    double s = 0;
    for (int i = r - 1; i <= r + 1; ++i)
      for (int j = c - 1; j <= c + 1; ++j) s += cells[i][j];
    return s / 9;
  };
  double best = 0;
  // These bounds keep every 3x3 block, including those 8 columns to either side and 2 rows above
  // and below, inside the 30 by 40 grid.
  for (int r = 4; r <= 25; ++r) {
    for (int c = 9; c <= 30; ++c) {
      const double centre = block(r, c);
      const double side = std::min(block(r, c - 8), block(r, c + 8));
      double strength = std::max(0.0, (side - centre) / scale);
      const double above_below = (block(r - 2, c) + block(r + 2, c)) / 2;
      const double damping = std::clamp(1 - std::max(0.0, (above_below - centre) / scale), 0.0, 1.0);
      // For example, centre 60, sides 100 and spread 20 give strength 2. A mean of 70 above and
      // below gives damping 1 - 10/20 = 0.5, so the score becomes 2 × 0.575 = 1.15.
      strength *= 0.15 + 0.85 * damping;
      best = std::max(best, strength);
    }
  }
  return best;
}

}  // namespace

double eye_openness(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                    const FaceBox& box) {
  const Grey image{grey, width, height};
  const double x = box.x, y = box.y, w = box.width, h = box.height;
  const double top = y + 0.22 * h;
  const double bottom = y + 0.58 * h;
  const double spot = std::max(region_spot(image, x + 0.1 * w, top, x + 0.5 * w, bottom),
                               region_spot(image, x + 0.5 * w, top, x + 0.9 * w, bottom));
  // Spots up to 0.5 count as closed and 1.8 or more as fully open; a spot of 1.15 gives 0.5.
  return std::clamp((spot - 0.5) / 1.3, 0.0, 1.0);
}

std::vector<core::Face> measure_faces(std::span<const std::uint8_t> grey, std::uint32_t width,
                                      std::uint32_t height, std::span<const FaceBox> boxes, EyeCheck check) {
  const Grey image{grey, width, height};
  // A zero size is replaced by 1 so the shares below never divide by zero.
  const double image_w = width == 0 ? 1.0 : width;
  const double image_h = height == 0 ? 1.0 : height;
  std::vector<core::Face> faces;
  faces.reserve(boxes.size());
  for (const FaceBox& box : boxes) {
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    core::Face face;
    const double eye_band =
        region_laplacian_variance(grey, width, height, corner(x + 0.15 * w), corner(y + 0.2 * h),
                                  corner(x + 0.85 * w), corner(y + 0.62 * h));
    face.sharpness = std::clamp(eye_band / 300, 0.0, 1.0);
    face.luma = image.mean(x + 0.2 * w, y + 0.25 * h, x + 0.8 * w, y + 0.85 * h) / 255;
    const bool large = box.width >= 64 && box.height >= 64;
    const bool sharp = check == EyeCheck::AllFaces || face.sharpness >= kEyeCheckMinSharpness;
    // eyes_open is left at its default for faces under 64 pixels, or for blurry faces when check
    // is not AllFaces.
    if (large && sharp) face.eyes_open = eye_openness(grey, width, height, box);
    face.x = x / image_w;
    face.y = y / image_h;
    face.w = w / image_w;
    face.h = h / image_h;
    faces.push_back(face);
  }
  return faces;
}

std::optional<std::vector<core::Face>> score_faces(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                   std::uint32_t height, EyeCheck check) {
  auto boxes = detect_faces(grey, width, height);
  if (!boxes) return std::nullopt;
  return measure_faces(grey, width, height, *boxes, check);
}

}  // namespace lumivane::media
