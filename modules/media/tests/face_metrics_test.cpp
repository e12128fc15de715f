#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "lumivane/media/face_metrics.h"

namespace lumivane::media {
namespace {

using Pixels = std::vector<std::uint8_t>;

// A 400x500 picture that is one face box (0, 0, 400, 500). Its left eye region is columns 40..199 and rows
// 110..289, so each of its 30x40 cells is exactly 4 pixels wide and 6 high and can be painted on its own.
constexpr std::uint32_t kW = 400;
constexpr std::uint32_t kH = 500;
constexpr FaceBox kWholeBox{0, 0, kW, kH};

struct EyeCells {
  explicit EyeCells(int skin) : skin(skin) {
    for (auto& row : cells) row.fill(skin);
  }
  // Rows 0 and 29 lie outside every block the spot search compares, so they add spread and nothing else.
  EyeCells& spread(int amount) {
    cells[0].fill(skin + amount);
    cells[29].fill(skin - amount);
    return *this;
  }
  EyeCells& dark(int row0, int rows, int col0, int cols, int depth) {
    for (int i = row0; i < row0 + rows; ++i)
      for (int j = col0; j < col0 + cols; ++j) cells[i][j] = skin - depth;
    return *this;
  }
  Pixels picture() const {
    Pixels p(std::size_t{kW} * kH, static_cast<std::uint8_t>(skin));
    for (int i = 0; i < 30; ++i)
      for (int j = 0; j < 40; ++j)
        for (int y = 110 + 6 * i; y < 116 + 6 * i; ++y)
          for (int x = 40 + 4 * j; x < 44 + 4 * j; ++x)
            p[y * kW + x] = static_cast<std::uint8_t>(cells[i][j]);
    return p;
  }
  int skin;
  std::array<std::array<int, 40>, 30> cells{};
};

TEST(FaceMetrics, EyeOpennessOnPaintedCells) {
  // With spread 40 and these small spots the cells' standard deviation stays between 3 and 14, so spot
  // strengths are in units of 14 grey levels.
  struct Case {
    const char* name;
    EyeCells cells;
    double eyes_open;
  };
  const Case cases[] = {
      {"uniform skin adds nothing", EyeCells(150), 0},
      {"a pupil 28 darker than the cells on either side: J = 2",
       EyeCells(100).spread(40).dark(12, 7, 18, 3, 28), 1},
      {"J = 26/14 is past 1.8", EyeCells(100).spread(40).dark(12, 7, 18, 3, 26), 1},
      {"J = 25/14 is just under 1.8", EyeCells(100).spread(40).dark(12, 7, 18, 3, 25),
       (25.0 / 14 - 0.5) / 1.3},
      {"J = 1", EyeCells(100).spread(40).dark(12, 7, 18, 3, 14), 0.5 / 1.3},
      {"J = 0.5", EyeCells(100).spread(40).dark(12, 7, 18, 3, 7), 0},
      {"J under 0.5", EyeCells(100).spread(40).dark(12, 7, 18, 3, 5), 0},
      // One row of three cells 180 darker: a 3x3 block on it is 60 darker than its sides and than the
      // blocks above and below, so it keeps 15 % of 60/14.
      {"a thin dark line keeps 15 %", EyeCells(200).spread(40).dark(15, 1, 19, 3, 180),
       (0.15 * 60.0 / 14 - 0.5) / 1.3},
  };
  for (const Case& c : cases) {
    const Pixels p = c.cells.picture();
    EXPECT_NEAR(eye_openness(p, kW, kH, kWholeBox), c.eyes_open, 1e-12) << c.name;
    const auto faces = measure_faces(p, kW, kH, std::array{kWholeBox}, EyeCheck::AllFaces);
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_TRUE(faces[0].eyes_open.has_value()) << c.name;
    EXPECT_NEAR(*faces[0].eyes_open, c.eyes_open, 1e-12) << c.name;
  }
  // The same pupil in the right eye region counts as well.
  Pixels mirrored = EyeCells(100).spread(40).dark(12, 7, 18, 3, 28).picture();
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW / 2; ++x) std::swap(mirrored[y * kW + x], mirrored[y * kW + kW - 1 - x]);
  EXPECT_EQ(eye_openness(mirrored, kW, kH, kWholeBox), 1);
}

// Dots 11 brighter every 7 pixels: a Laplacian variance of about (44^2 + 4 * 11^2) / 49 = 49.4, a sharpness
// just under the eye-check threshold.
Pixels dotted(std::uint32_t width, std::uint32_t height) {
  Pixels p(std::size_t{width} * height, 100);
  for (std::uint32_t y = 3; y < height; y += 7)
    for (std::uint32_t x = 3; x < width; x += 7) p[y * width + x] = 111;
  return p;
}

TEST(FaceMetrics, WhichFacesGetTheirEyesChecked) {
  const std::uint32_t w = 300;
  const std::uint32_t h = 300;
  const Pixels p = dotted(w, h);
  const FaceBox boxes[] = {{10, 10, 280, 280}, {10, 10, 63, 200}, {10, 10, 200, 63}, {10, 10, 64, 64}};

  const auto sharp_only = measure_faces(p, w, h, boxes, EyeCheck::SharpFacesOnly);
  const auto all = measure_faces(p, w, h, boxes, EyeCheck::AllFaces);
  ASSERT_EQ(sharp_only.size(), 4u);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_GE(all[0].sharpness, 0.16);
  EXPECT_LT(all[0].sharpness, kEyeCheckMinSharpness);
  EXPECT_FALSE(sharp_only[0].eyes_open) << "a face of sharpness 0.16 is not checked by the analysis";
  EXPECT_TRUE(all[0].eyes_open) << "without the flag it is";
  EXPECT_FALSE(all[1].eyes_open) << "63 pixels wide";
  EXPECT_FALSE(all[2].eyes_open) << "63 pixels high";
  EXPECT_TRUE(all[3].eyes_open) << "64x64";
  for (const auto& face : all) {
    EXPECT_GT(face.sharpness, 0);
    EXPECT_NEAR(face.luma, 100.0 / 255, 0.01);
  }
  EXPECT_DOUBLE_EQ(all[1].x, 10.0 / 300);
  EXPECT_DOUBLE_EQ(all[1].w, 63.0 / 300);
  EXPECT_DOUBLE_EQ(all[1].h, 200.0 / 300);
}

TEST(FaceMetrics, BoxesReachingPastTheRightBorder) {
  // One-pixel columns of 100 and 104: every interior Laplacian is +-8.
  const std::uint32_t w = 200;
  const std::uint32_t h = 200;
  Pixels p(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p[y * w + x] = x % 2 ? 104 : 100;
  const FaceBox boxes[] = {{150, 40, 100, 100}, {250, 40, 100, 100}};
  const auto faces = measure_faces(p, w, h, boxes, EyeCheck::AllFaces);
  ASSERT_EQ(faces.size(), 2u);

  // The eye band keeps columns 165..198 (as many of each stripe) and the face area columns 170..199.
  EXPECT_DOUBLE_EQ(faces[0].sharpness, 64.0 / 300);
  EXPECT_DOUBLE_EQ(faces[0].luma, 102.0 / 255);
  EXPECT_DOUBLE_EQ(faces[0].x, 0.75);
  EXPECT_DOUBLE_EQ(faces[0].y, 0.2);
  EXPECT_DOUBLE_EQ(faces[0].w, 0.5);
  EXPECT_DOUBLE_EQ(faces[0].h, 0.5);
  EXPECT_EQ(faces[0].eyes_open, 0.0);

  // Wholly outside: still a face, measured on nothing.
  EXPECT_EQ(faces[1].sharpness, 0);
  EXPECT_EQ(faces[1].luma, 0);
  EXPECT_EQ(faces[1].eyes_open, 0.0);
  EXPECT_DOUBLE_EQ(faces[1].x, 1.25);
}

TEST(FaceMetrics, ZeroSizedImageCountsAsOne) {
  const FaceBox box{3, 4, 5, 6};
  const auto faces = measure_faces({}, 0, 0, std::span(&box, 1), EyeCheck::AllFaces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].x, 3);
  EXPECT_EQ(faces[0].h, 6);
  EXPECT_FALSE(faces[0].eyes_open);
}

}  // namespace
}  // namespace lumivane::media
