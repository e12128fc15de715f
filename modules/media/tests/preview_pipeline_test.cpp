/*
 * Checks the still-preview path from end to end: fitting to a box, turning by orientation, the
 * triangle resampler, JPEG encoding to base64, and the on-disk cache reached through get_preview
 * and get_previews. Small synthetic images come from the fixtures helpers or the local grey()
 * builder and go straight into the pure functions. The cache cases write a real photo into a
 * TempDir and compare the files that land there. The digest case pins the exact output bytes, so
 * any change to resampling, colour conversion or encoding must update that hash in the same
 * change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "lumivane/core/content_hash.h"
#include "lumivane/media/base64.h"
#include "lumivane/media/preview.h"
#include "lumivane/media/resample.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

// Builds a single-channel 8-bit image in which every pixel holds one level, one byte per pixel, so
// the buffer is exactly width times height bytes; the product is taken in size_t.
DecodedImage grey(std::uint32_t width, std::uint32_t height, std::uint8_t level = 90) {
  return DecodedImage{width, height, PixelLayout::Gray, SampleType::U8,
                      std::vector<std::uint8_t>(std::size_t{width} * height, level)};
}

// Expected sizes are given after turning. 6000x4000 into the 320 box gives 213.33 rows, expected
// as 213, while the 1600 box gives 1066.67, expected as 1067, so fit_in_box rounds to the nearest
// pixel. 300x200 shows that small pictures are never enlarged, and 10000x1 keeps its one row
// instead of rounding down to zero.
TEST(PreviewSizes, FitTheBoxAfterOrientation) {
  struct Case {
    std::uint32_t width, height;
    PreviewSize size;
    std::optional<std::uint16_t> orientation;
    std::uint32_t out_width, out_height;
    bool whole_pipeline;  // the 24-megapixel cases run the resampler once, to keep the test fast
  };
  for (const Case& c : {Case{6000, 4000, PreviewSize::Grid, std::nullopt, 320, 213, false},
                        Case{6000, 4000, PreviewSize::Loupe, std::nullopt, 1600, 1067, false},
                        Case{6000, 4000, PreviewSize::Grid, 6, 213, 320, true},
                        Case{6000, 4000, PreviewSize::Grid, 9, 320, 213, false},
                        Case{300, 200, PreviewSize::Grid, std::nullopt, 300, 200, true},
                        Case{300, 200, PreviewSize::Loupe, 8, 200, 300, true},
                        Case{10000, 1, PreviewSize::Grid, std::nullopt, 320, 1, true},
                        Case{1, 10000, PreviewSize::Loupe, std::nullopt, 1, 1600, true}}) {
    // Orientation values 5 to 8 swap the axes. A value of 9, like no value, swaps nothing, which
    // matches the Orientation case where 9 leaves the pixels as stored.
    const bool swaps = c.orientation && *c.orientation >= 5 && *c.orientation <= 8;
    // fit_in_box is given the stored, unturned size. Because the box is square, fitting first and
    // swapping afterwards gives the same numbers as turning first.
    const auto [w, h] = fit_in_box(c.width, c.height, preview_box(c.size));
    EXPECT_EQ(swaps ? h : w, c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(swaps ? w : h, c.out_height) << c.width << "x" << c.height;
    if (!c.whole_pipeline) continue;
    // The full pipeline must report the same turned size; for example, 6000x4000 with orientation
    // 6 comes out 213 wide and 320 tall.
    const PreviewImage image =
        encode_preview_jpeg(grey(c.width, c.height), c.size, c.orientation, PreviewSource::Decoded);
    EXPECT_EQ(image.width, c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(image.height, c.out_height) << c.width << "x" << c.height;
    // Decoding the base64 text back into a JPEG checks that the encoded stream's own header agrees
    // with the width and height the result claims.
    auto decoded = decode_jpeg_bounded(decode_base64(image.jpeg_base64));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.out_width);
    EXPECT_EQ(decoded->height, c.out_height);
  }
}

// Each source pixel holds a different letter, so the string read back shows where every pixel
// went, with rows joined by '/'. Orientation 6 gives "da/eb/fc": the bottom-left d moves to the
// top left, a clockwise quarter turn that leaves the picture 2 wide and 3 tall. Values 0 and 9 lie
// outside 1 to 8 and leave the image as stored.
TEST(Orientation, EightValuesOnDistinctPixels) {
  // a b c
  // d e f
  const auto image =
      fixtures::rgb_image(3, 2, [](std::uint32_t x, std::uint32_t y) { return 'a' + y * 3 + x; });
  auto layout = [](const DecodedImage& oriented) {
    std::string rows;
    for (std::uint32_t y = 0; y < oriented.height; ++y) {
      if (y > 0) rows += '/';
      for (std::uint32_t x = 0; x < oriented.width; ++x)
        rows += static_cast<char>(fixtures::pixel(oriented, x, y));
    }
    return rows;
  };
  struct Case {
    std::optional<std::uint16_t> orientation;
    const char* rows;
  };
  for (const Case& c : {Case{std::nullopt, "abc/def"}, Case{1, "abc/def"}, Case{2, "cba/fed"},
                        Case{3, "fed/cba"}, Case{4, "def/abc"}, Case{5, "ad/be/cf"}, Case{6, "da/eb/fc"},
                        Case{7, "fc/eb/da"}, Case{8, "cf/be/ad"}, Case{0, "abc/def"}, Case{9, "abc/def"}}) {
    EXPECT_EQ(layout(apply_orientation(image, c.orientation)), c.rows) << c.orientation.value_or(0);
  }
}

// A flat colour must survive every scale unchanged to the last bit. That holds only if each output
// pixel's weights add up to one with no rounding drift. Box 7 squeezes 997x613 down to 7x4, which
// is the heaviest averaging of the three.
TEST(TriangleResampler, ConstantPictureStaysExactlyConstant) {
  const auto image = fixtures::rgb_image(997, 613, [](std::uint32_t, std::uint32_t) { return 0x2596DEu; });
  for (std::uint32_t box : {320u, 1600u, 7u}) {
    const auto [w, h] = fit_in_box(image.width, image.height, box);
    const DecodedImage out = resize_triangle(image, w, h);
    for (std::uint32_t y = 0; y < out.height; ++y) {
      for (std::uint32_t x = 0; x < out.width; ++x)
        ASSERT_EQ(fixtures::pixel(out, x, y), 0x2596DEu) << x << "," << y;
    }
  }
}

TEST(TriangleResampler, AveragesNeighboursAndKeepsEdges) {
  // Halving a 1-pixel checker gives its mean; a left-black/right-white picture keeps its edge in the middle.
  const auto checker = fixtures::rgb_image(
      8, 8, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2 ? 0xFFFFFFu : 0x000000u; });
  // Only the interior pixels x = 1 and 2 on row 1 are checked, for a grey mean of 128 within 1;
  // shifting right by 16 reads the top colour byte.
  const DecodedImage half = resize_triangle(checker, 4, 4);
  for (std::uint32_t x = 1; x < 3; ++x) EXPECT_NEAR(int(fixtures::pixel(half, x, 1) >> 16), 128, 1);
  const auto split =
      fixtures::rgb_image(40, 4, [](std::uint32_t x, std::uint32_t) { return x < 20 ? 0u : 0xFFFFFFu; });
  // Going from 40 columns to 10 centres output 4 on source columns 16 to 19 and output 5 on
  // columns 20 to 23. Output 4 must therefore come out darker than output 5, while the two end
  // pixels stay pure black and pure white.
  const DecodedImage small = resize_triangle(split, 10, 1);
  EXPECT_EQ(fixtures::pixel(small, 0, 0), 0u);
  EXPECT_EQ(fixtures::pixel(small, 9, 0), 0xFFFFFFu);
  EXPECT_LT(fixtures::pixel(small, 4, 0) >> 16, fixtures::pixel(small, 5, 0) >> 16);
}

TEST(PreviewPipeline, DigestOfAGridPreviewFreezesTheArithmetic) {
  // Any change to the resampler, the colour conversion or the encoder settings changes these bytes.
  const PreviewImage image =
      encode_preview_jpeg(fixtures::pattern_image(1001, 777), PreviewSize::Grid, 6, PreviewSource::Decoded);
  // Orientation 6 turns the 1001x777 pattern into 777 wide and 1001 tall. Fitting 1001 into 320
  // scales 777 to 248.4, which gives 248x320.
  EXPECT_EQ(image.width, 248u);
  EXPECT_EQ(image.height, 320u);
  // The digest is taken over the JPEG bytes after base64 decoding, not over the text.
  EXPECT_EQ(core::content_hash_text(core::hash_bytes(decode_base64(image.jpeg_base64))),
            "a2a86b5071632fdf6059442c44e38cbc1ce563945f397ea8388e116d32be3b28");
}

// A single get_previews call into its own cache root must give the same results, and the same jpg
// and meta files, as two get_preview calls into another root. 2100x1500 fits to 320x229 and
// 1600x1143. Orientation 3 swaps no axes, so the widths stay 320 and 1600.
TEST(PreviewPipeline, BothSizesAtOnceMatchTwoSingleCallsByteForByte) {
  test_support::TempDir dir;
  const auto photo = dir.path() / "photo.jpg";
  fixtures::write_bytes(photo, fixtures::jpeg_bytes(fixtures::pattern_image(2100, 1500)));
  const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

  const auto single_root = dir.path() / "single";
  const PreviewResult grid =
      get_preview(single_root, key, photo, core::AssetKind::Image, PreviewSize::Grid, 3);
  const PreviewResult loupe =
      get_preview(single_root, key, photo, core::AssetKind::Image, PreviewSize::Loupe, 3);
  // A separate root keeps the pair from reading entries that the single calls wrote.
  const auto pair_root = dir.path() / "pair";
  const PreviewPair pair = get_previews(pair_root, key, photo, core::AssetKind::Image, 3);

  ASSERT_TRUE(grid.is_ready());
  EXPECT_EQ(grid.image().width, 320u);
  EXPECT_EQ(loupe.image().width, 1600u);
  EXPECT_EQ(pair.grid, grid);
  EXPECT_EQ(pair.loupe, loupe);
  // Each size leaves a jpg entry and a meta entry, and both are compared byte for byte between the
  // two roots.
  for (PreviewSize size : {PreviewSize::Grid, PreviewSize::Loupe}) {
    for (const char* ext : {"jpg", "meta"}) {
      EXPECT_EQ(test_support::read_file(*preview_cache_path(pair_root, key, size, ext)),
                test_support::read_file(*preview_cache_path(single_root, key, size, ext)));
    }
  }
  // A second pair is served from the cache even when the file is gone.
  std::filesystem::remove(photo);
  // With the source deleted, the same images can only come from the entries the first pair wrote.
  const PreviewPair again = get_previews(pair_root, key, photo, core::AssetKind::Image, 3);
  EXPECT_EQ(again.grid, grid);
  EXPECT_EQ(again.loupe, loupe);
}

// A 3x2 grey PNG holding 1 to 6 row by row, turned by orientation 6, becomes 2 wide and 3 tall
// with rows 4 1, 5 2 and 6 3. This is the same clockwise turn as "da/eb/fc". A video kind is
// refused as NotAStill even though the file exists, and a missing path gives Unreadable.
TEST(LoadOrientedImage, FullSizeUpright) {
  test_support::TempDir dir;
  const auto photo = dir.path() / "photo.png";
  fixtures::write_png(photo, 3, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4, 5, 6});
  auto image = load_oriented_image(photo, core::AssetKind::Image, 6);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(load_oriented_image(photo, core::AssetKind::Video, 1).error(), PreviewUnavailable::NotAStill);
  EXPECT_EQ(load_oriented_image(dir.path() / "gone.png", core::AssetKind::Image, 1).error(),
            PreviewUnavailable::Unreadable);
}

}  // namespace
}  // namespace lumivane::media
