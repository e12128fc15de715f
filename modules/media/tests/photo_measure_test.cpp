/*
 * Tests measure_photo, which turns an image into signals by way of its grid and loupe previews in
 * a cache folder, and peak_sharpness, which scores the sharpest cell of a picture. MeasurePhoto
 * keeps source files and the preview cache in separate temporary folders. Every source it builds
 * uses kHash as the cache key, so tests that need a distinct cache entry set a different
 * content_hash. The fallback test plants a loupe .miss file so that the detail block must come
 * from fallback_detail.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "lumivane/media/photo_detail.h"
#include "lumivane/media/preview.h"
#include "lumivane/media/region_measures.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"
#include "skimage_pictures.h"

namespace lumivane::media {
namespace {

using fixtures::jpeg_bytes;
using fixtures::pattern_image;
using fixtures::write_bytes;
using test_support::TempDir;

// A 64-character lowercase hex key, which preview_cache_path can place in the cache.
constexpr const char* kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class MeasurePhoto : public ::testing::Test {
 protected:
  PhotoSource source(const std::filesystem::path& path) {
    return PhotoSource{kHash, path, core::AssetKind::Image, {}};
  }
  TempDir files_;
  TempDir previews_;
};

// The detail block is present, the perceptual hash is 16 characters long, and the busy pattern
// gives a nonzero peak sharpness.
TEST_F(MeasurePhoto, BothPreviewsAreMadeAndMeasured) {
  const auto path = files_.path() / "pattern.jpg";
  write_bytes(path, jpeg_bytes(pattern_image(1700, 900)));
  const auto measured = measure_photo(previews_.path(), source(path));
  ASSERT_TRUE(measured.has_value());
  ASSERT_TRUE(measured->signals.detail.has_value());
  EXPECT_EQ(measured->signals.perceptual_hash.size(), 16u);
  EXPECT_GT(measured->signals.detail->peak_sharpness, 0.0);
  // Both sizes are in the cache afterwards, so the results grid and the loupe are cheap.
  for (const PreviewSize size : {PreviewSize::Grid, PreviewSize::Loupe}) {
    EXPECT_TRUE(std::filesystem::exists(*preview_cache_path(previews_.path(), kHash, size, "jpg")));
  }
  // Measuring again from the cache gives the same numbers.
  EXPECT_EQ(measure_photo(previews_.path(), source(path))->signals, measured->signals);
}

TEST_F(MeasurePhoto, WithoutALoupePreviewTheFallbackDetailIsUsed) {
  const auto path = files_.path() / "pattern.jpg";
  write_bytes(path, jpeg_bytes(pattern_image(800, 600)));
  // A loupe .miss file holding UNDECODABLE makes the loupe preview unavailable while the grid
  // preview still works.
  const auto miss = *preview_cache_path(previews_.path(), kHash, PreviewSize::Loupe, "miss");
  std::filesystem::create_directories(miss.parent_path());
  test_support::write_file(miss, "UNDECODABLE");

  const auto measured = measure_photo(previews_.path(), source(path));
  ASSERT_TRUE(measured.has_value());
  // The detail then equals fallback_detail of the overall sharpness, and faces are marked
  // unchecked.
  EXPECT_EQ(measured->signals.detail, fallback_detail(measured->signals.sharpness));
  EXPECT_FALSE(measured->signals.detail->faces_checked);
}

TEST_F(MeasurePhoto, UnusablePhotosGiveNothing) {
  const auto random = files_.path() / "random.jpg";
  test_support::write_file(random, std::string("\x12\x34 not a picture at all", 24));
  // Bytes that are not an image give no measurement.
  EXPECT_FALSE(measure_photo(previews_.path(), source(random)).has_value());

  // A grid picture of 8 pixels or less on a side is too small for the signals.
  const auto tiny = files_.path() / "tiny.jpg";
  write_bytes(tiny, jpeg_bytes(pattern_image(8, 8)));
  PhotoSource small = source(tiny);
  // A different key is needed because the undecodable file above may already have left a miss
  // under kHash, and a remembered miss would answer instead.
  small.content_hash = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
  EXPECT_FALSE(measure_photo(previews_.path(), small).has_value());

  PhotoSource audio = source(random);
  audio.kind = core::AssetKind::Audio;
  audio.content_hash = "aaaaaaaa76543210fedcba9876543210fedcba9876543210fedcba9876543210";
  // An audio asset gives no measurement whatever its file holds, and it also uses its own key.
  EXPECT_FALSE(measure_photo(previews_.path(), audio).has_value());
}

TEST_F(MeasurePhoto, FacesAreFoundOnTheLoupe) {
  const auto picture = testing::skimage_picture_path("astronaut");
  // The test is skipped when the sample picture is absent. Face detection needs a real photo with
  // a face, which the generated patterns do not provide.
  if (!std::filesystem::exists(picture)) GTEST_SKIP() << "scripts/setup unpacks the sample pictures";
  const auto measured =
      measure_photo(previews_.path(), PhotoSource{kHash, picture, core::AssetKind::Image, {}});
  ASSERT_TRUE(measured.has_value());
  const core::Detail& detail = *measured->signals.detail;
  EXPECT_TRUE(detail.faces_checked);
  ASSERT_FALSE(detail.faces.empty());
  EXPECT_FALSE(detail.face_cut);
}

TEST(PeakSharpness, TheSharpestCellDecides) {
  // A flat picture with one busy cell: the peak is that cell's sharpness, whatever the rest does.
  const std::uint32_t w = 120;
  const std::uint32_t h = 120;
  // The picture is 120x120 at grey 100, with a 20x20 checkerboard of 100 and 102 at rows and
  // columns 40 to 59.
  std::vector<std::uint8_t> grey(w * h, 100);
  for (std::uint32_t y = 40; y < 60; ++y) {
    for (std::uint32_t x = 40; x < 60; ++x)
      grey[y * w + x] = static_cast<std::uint8_t>(((x + y) % 2) * 2 + 100);
  }
  const double cell = region_laplacian_variance(grey, w, h, 40, 40, 60, 60);
  // Sharpness is the highest cell variance divided by 300 and capped at 1. The cell's variance
  // lies strictly between 0 and 300, so the expected value is the quotient itself.
  EXPECT_EQ(peak_sharpness(grey, w, h), std::min(1.0, cell / 300.0));
  EXPECT_GT(cell, 0.0);
  EXPECT_LT(cell, 300.0);
  // A uniform picture has zero Laplacian variance everywhere, so its peak is 0.
  EXPECT_EQ(peak_sharpness(std::vector<std::uint8_t>(w * h, 100), w, h), 0.0);
}

}  // namespace
}  // namespace lumivane::media
