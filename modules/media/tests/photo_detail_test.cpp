#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumivane/media/photo_detail.h"

namespace lumivane::media {
namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels flat(std::uint32_t w, std::uint32_t h, std::uint8_t value = 128) {
  return Pixels(static_cast<std::size_t>(w) * h, value);
}

// Rows of alternating brightness: all detail runs across the rows, none along them.
Pixels streaks(std::uint32_t w, std::uint32_t h) {
  Pixels out(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) out[y * w + x] = (y / 2) % 2 == 0 ? 60 : 190;
  }
  return out;
}

// Mid grey with Gaussian noise of the given deviation, from a fixed seed.
Pixels noisy(std::uint32_t w, std::uint32_t h, double sigma) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal(0.0, sigma);
  Pixels out(static_cast<std::size_t>(w) * h);
  for (auto& p : out) p = static_cast<std::uint8_t>(std::clamp(std::lround(128 + normal(random)), 0L, 255L));
  return out;
}

Pixels rgb_fill(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Pixels out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) out.insert(out.end(), {r, g, b});
  return out;
}

TEST(PhotoDetail, MotionBlur) {
  EXPECT_EQ(motion_blur(streaks(64, 64), 64, 64), 1.0);
  EXPECT_EQ(motion_blur(flat(64, 64), 64, 64), 0.0);
  // Noise has detail in every direction alike: far below streaks.
  EXPECT_LT(motion_blur(noisy(64, 64, 20), 64, 64), 0.5);
  // Under 8 pixels on a side nothing is measured.
  EXPECT_EQ(motion_blur(streaks(7, 64), 7, 64), 0.0);
  EXPECT_EQ(motion_blur(streaks(64, 7), 64, 7), 0.0);
  EXPECT_EQ(motion_blur(streaks(8, 8), 8, 8), 1.0);
}

TEST(PhotoDetail, NoiseFollowsTheDeviation) {
  // The estimate is (sigma - 1.2) / 4 for the quiet tenth of the blocks, which for pure noise reads the
  // deviation a little low: between 85 % and 100 % of it.
  const auto level = [](double sigma) { return std::clamp((sigma - 1.2) * 0.25, 0.0, 1.0); };
  for (const double sigma : {0.0, 1.0, 3.0, 4.0, 8.0}) {
    const double measured = noise_level(noisy(256, 256, sigma), 256, 256);
    EXPECT_GE(measured, level(0.85 * sigma)) << sigma;
    EXPECT_LE(measured, level(sigma)) << sigma;
  }
  EXPECT_GT(noise_level(noisy(256, 256, 4.0), 256, 256), noise_level(noisy(256, 256, 3.0), 256, 256));
  // Under 32 pixels on a side it is not measured.
  EXPECT_EQ(noise_level(noisy(31, 256, 8), 31, 256), 0.0);
  EXPECT_EQ(noise_level(noisy(256, 31, 8), 256, 31), 0.0);
  EXPECT_EQ(noise_level(noisy(32, 32, 8), 32, 32), 1.0);
}

TEST(PhotoDetail, ColorCast) {
  EXPECT_EQ(color_cast(rgb_fill(10, 10, 128, 128, 128), 10, 10), 0.0);
  EXPECT_NEAR(color_cast(rgb_fill(10, 10, 160, 110, 110), 10, 10), (std::sqrt(3125.0) - 45) / 50, 1e-12);
  EXPECT_EQ(color_cast(rgb_fill(10, 10, 230, 60, 60), 10, 10), 1.0);
  // Shadows and highlights do not count: nothing left is no cast.
  EXPECT_EQ(color_cast(rgb_fill(10, 10, 30, 0, 0), 10, 10), 0.0);
  // Only every third pixel is looked at: a tint on the others is not seen.
  Pixels mixed = rgb_fill(3, 1, 128, 128, 128);
  mixed[3] = 250;
  mixed[4] = 20;
  mixed[7] = 20;
  EXPECT_EQ(color_cast(mixed, 3, 1), 0.0);
}

TEST(PhotoDetail, FaceCutAndEyes) {
  struct Case {
    core::Face face;
    bool cut;
  };
  const Case cases[] = {
      {{0.003, 0.4, 0.1, 0.06, 0.5, 0.5, {}}, true},   // left edge
      {{0.003, 0.4, 0.1, 0.05, 0.5, 0.5, {}}, false},  // too small to count
      {{0.004, 0.4, 0.1, 0.2, 0.5, 0.5, {}}, false},   // just inside
      {{0.4, 0.003, 0.1, 0.2, 0.5, 0.5, {}}, true},    // top
      {{0.4, 0.8, 0.1, 0.197, 0.5, 0.5, {}}, true},    // bottom
      {{0.4, 0.8, 0.1, 0.19, 0.5, 0.5, {}}, false},    // bottom, inside
      {{0.897, 0.4, 0.1, 0.2, 0.5, 0.5, {}}, true},    // right
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face_cut({c.face}), c.cut) << c.face.x << "," << c.face.y << "," << c.face.w << "," << c.face.h;
  }
  EXPECT_FALSE(face_cut({}));

  const std::vector<core::Face> faces = {{0, 0, 0, 0, 0, 0, 0.1},
                                         {0, 0, 0, 0, 0, 0, 0.15},
                                         {0, 0, 0, 0, 0, 0, std::nullopt},
                                         {0, 0, 0, 0, 0, 0, 0.149}};
  const EyeCounts eyes = count_eyes(faces);
  EXPECT_EQ(eyes.checked, 3u);
  EXPECT_EQ(eyes.closed, 2u);
}

}  // namespace
}  // namespace lumivane::media
