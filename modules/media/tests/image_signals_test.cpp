#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lumivane/media/image_signals.h"
#include "lumivane/media/region_measures.h"

namespace lumivane::media {
namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels paint(std::uint32_t width, std::uint32_t height,
             const std::function<int(std::uint32_t, std::uint32_t)>& f) {
  Pixels p(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      p[std::size_t{y} * width + x] = static_cast<std::uint8_t>(f(x, y));
  return p;
}

TEST(ImageSignals, SizesThatAreMeasured) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    bool measured;
  };
  const Case cases[] = {
      {"9x9", 9, 9, 81, true},
      {"8x100", 8, 100, 800, false},
      {"100x8", 100, 8, 800, false},
      {"one byte short", 20, 20, 399, false},
      {"extra bytes ignored", 9, 9, 100, true},
  };
  for (const Case& c : cases) {
    const Pixels p(c.bytes, 100);
    EXPECT_EQ(image_signals(p, c.width, c.height).has_value(), c.measured) << c.name;
  }
}

TEST(ImageSignals, ReferencePictures) {
  struct Case {
    const char* name;
    Pixels pixels;
    double mean_luma;
    double contrast;  // negative: not compared
    double sharpness_raw;
    double sharpness;
    const char* hash;
  };
  const std::uint32_t w = 90;
  const std::uint32_t h = 40;
  const Case cases[] = {
      {"uniform", paint(w, h, [](auto, auto) { return 128; }), 128.0 / 255, 0, 0, 0, "0000000000000000"},
      // Linear ramps have no Laplacian at all.
      {"falling", paint(w, h, [](auto x, auto) { return 250 - 2 * static_cast<int>(x); }), 161.0 / 255, -1, 0,
       0, "ffffffffffffffff"},
      {"rising", paint(w, h, [](auto x, auto) { return 2 * static_cast<int>(x); }), 89.0 / 255, -1, 0, 0,
       "0000000000000000"},
      // A one-pixel checkerboard: every interior Laplacian is +-1020, so the raw variance is 1020^2.
      {"checkerboard", paint(w, h, [](auto x, auto y) { return (x + y) % 2 ? 255 : 0; }), 127.5 / 255,
       127.5 / 255, 1020.0 * 1020.0, 1, "0000000000000000"},
  };
  for (const Case& c : cases) {
    auto s = image_signals(c.pixels, w, h);
    ASSERT_TRUE(s) << c.name;
    EXPECT_DOUBLE_EQ(s->mean_luma, c.mean_luma) << c.name;
    if (c.contrast >= 0) {
      EXPECT_DOUBLE_EQ(s->contrast, c.contrast) << c.name;
    }
    EXPECT_DOUBLE_EQ(s->sharpness_raw, c.sharpness_raw) << c.name;
    EXPECT_EQ(s->sharpness, c.sharpness) << c.name;
    EXPECT_EQ(s->perceptual_hash, c.hash) << c.name;
    EXPECT_FALSE(s->detail) << c.name;
  }
}

TEST(ImageSignals, HashBitsRunFromTopLeftToBottomRight) {
  // Only the top-left pair of cells (left brighter) and the bottom-right pair differ.
  const std::uint32_t w = 90;
  const std::uint32_t h = 80;
  const Pixels p = paint(w, h, [](auto x, auto y) {
    if (y < 10 && x < 10) return 200;
    if (y >= 70 && x >= 70 && x < 80) return 200;
    return 100;
  });
  EXPECT_EQ(image_signals(p, w, h)->perceptual_hash, "8000000000000001");
}

TEST(ImageSignals, ClippingBoundaries) {
  // 5 and 250 are clipped, 6 and 249 are not: one pixel of each in a 10x10 image of 128.
  Pixels p(100, 128);
  p[0] = 5;
  p[1] = 6;
  p[2] = 249;
  p[3] = 250;
  p[4] = 0;
  p[5] = 255;
  auto s = image_signals(p, 10, 10);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->clipped_shadows, 2.0 / 100);
  EXPECT_DOUBLE_EQ(s->clipped_highlights, 2.0 / 100);
}

TEST(RegionMeasures, LaplacianVarianceAndMean) {
  // A one-pixel checkerboard: every interior Laplacian is +-1020, with as many of each sign in an even count.
  const std::uint32_t w = 12;
  const std::uint32_t h = 12;
  const Pixels board = paint(w, h, [](auto x, auto y) { return (x + y) % 2 ? 255 : 0; });
  struct Case {
    const char* name;
    std::uint32_t x0, y0, x1, y1;
    double variance;
  };
  const Case cases[] = {
      {"16 interior pixels", 1, 1, 5, 5, 1020.0 * 1020.0},
      {"15 interior pixels", 1, 1, 6, 4, 0},
      {"clipped to the interior: 10x10", 0, 0, 100, 100, 1020.0 * 1020.0},
      {"top border row only", 0, 0, 12, 1, 0},
      {"right border column only", 11, 0, 12, 12, 0},
      {"empty", 5, 5, 5, 9, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(region_laplacian_variance(board, w, h, c.x0, c.y0, c.x1, c.y1), c.variance) << c.name;
  }
  // 5x5 pixels: 13 of -1020 and 12 of +1020, so the mean is not 0.
  const double mean = -1020.0 / 25;
  EXPECT_NEAR(region_laplacian_variance(board, w, h, 1, 1, 6, 6), 1020.0 * 1020.0 - mean * mean, 1e-6);
  EXPECT_EQ(region_laplacian_variance(board, 0, 0, 0, 0, 5, 5), 0);

  const Pixels white(100, 255);
  EXPECT_EQ(region_mean(white, 10, 10, 2, 2, 8, 8), 255);
  EXPECT_EQ(region_mean(white, 10, 10, 8, 2, 8, 8), 0);
  EXPECT_EQ(region_mean(white, 10, 10, 9, 2, 3, 8), 0);
  EXPECT_EQ(region_mean(board, w, h, 0, 0, 2, 1), 127.5);
  // Clipped at the right and bottom edges: the 2x2 corner only.
  EXPECT_EQ(region_mean(board, w, h, 10, 10, 500, 500), 127.5);
  EXPECT_EQ(region_mean(board, w, h, 11, 11, 500, 500), 0);
}

TEST(RgbToLuma, Weights) {
  // The weights 77, 150 and 29 sum to 256 and the sum is shifted right, so a full channel alone gives its
  // weight * 255 / 256 rounded down, and white stays white. The trailing partial pixel is dropped.
  const Pixels rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128, 10, 20};
  EXPECT_EQ(rgb_to_luma(rgb), (Pixels{76, 149, 28, 255, 0, 128}));
  const Pixels one_each = {1, 0, 0, 0, 2, 0, 0, 0, 9, 4, 2, 1};
  // (77 * 4 + 150 * 2 + 29) >> 8 = 637 >> 8 = 2; single small channels vanish.
  EXPECT_EQ(rgb_to_luma(one_each), (Pixels{0, 1, 1, 2}));
  EXPECT_TRUE(rgb_to_luma(Pixels{}).empty());
}

}  // namespace
}  // namespace lumivane::media
