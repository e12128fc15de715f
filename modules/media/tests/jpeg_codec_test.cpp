/*
 * Checks the JPEG encoder's output byte by byte and probes the limits of the bounded decoder. walk
 * splits a stream into marker segments up to SOS, then scans the entropy-coded data to confirm
 * that only stuffed FF bytes come before EOI. The preview test compares the DQT, SOF0, DHT and SOS
 * bodies with expected values, and scaled_table reproduces the quality scaling of the quantisation
 * tables in stored order. Other tests cover the quality extremes, refused sizes that leave the
 * output vector untouched, a colour round trip, and decode_jpeg_bounded's limits. The limits are
 * reached through a small JPEG whose frame header is patched to declare another size.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "image_fixtures.h"
#include "lumivane/media/jpeg_codec.h"

namespace lumivane::media {
namespace {

struct Segment {
  std::uint8_t marker;
  std::vector<std::uint8_t> body;  // without the length field
};

// The marker segments up to SOS; the entropy-coded data is skipped to the final marker.
std::vector<Segment> walk(const std::vector<std::uint8_t>& jpeg) {
  std::vector<Segment> out;
  EXPECT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // SOI has no length field, so it is recorded by hand before the loop.
  out.push_back({0xD8, {}});
  std::size_t i = 2;
  // A segment is FF, a marker and a big-endian length that counts its own two bytes. The body
  // therefore runs from i + 4 to i + 2 + length; a length of 16 gives a 14-byte body.
  while (i + 4 <= jpeg.size()) {
    EXPECT_EQ(jpeg[i], 0xFF);
    const std::uint8_t marker = jpeg[i + 1];
    const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    out.push_back({marker, std::vector<std::uint8_t>(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length)});
    i += 2 + length;
    // Entropy-coded data follows SOS with no length, so the segment walk stops here.
    if (marker == 0xDA) break;
  }
  // Scan data never holds a bare marker: FF is followed by 00 (stuffing) or by the end of image.
  for (; i + 1 < jpeg.size(); ++i) {
    // The first FF not followed by 00 must be EOI, and it must be the last two bytes of the
    // stream.
    if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00) {
      EXPECT_EQ(jpeg[i + 1], 0xD9) << "marker inside the scan at " << i;
      EXPECT_EQ(i + 2, jpeg.size());
      out.push_back({0xD9, {}});
      break;
    }
  }
  return out;
}

// ITU-T T.81 K.1 and K.2, in natural order, and the zig-zag order DQT stores them in.
constexpr std::array<int, 64> kLuminance{
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance{17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry k is the natural-order position of the k-th coefficient as DQT stores it.
constexpr std::array<int, 64> kZigZag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<std::uint8_t> scaled_table(const std::array<int, 64>& table, int scale) {
  std::vector<std::uint8_t> out;
  for (int k = 0; k < 64; ++k) {
    // Adding 50 rounds the percentage scaling. For example, 16 at scale 36 gives (576 + 50) / 100
    // = 6. The clamp keeps entries in 1..255, so scale 0 makes every entry 1 and scale 5000 caps
    // 16 * 50 at 255.
    const int v = (table[kZigZag[k]] * scale + 50) / 100;
    out.push_back(static_cast<std::uint8_t>(std::clamp(v, 1, 255)));
  }
  return out;
}

TEST(JpegEncoder, MarkerWalkOfAPreview) {
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(encode_jpeg(jpeg, kPreviewJpegQuality, fixtures::pattern_image(37, 21)));
  const auto segments = walk(jpeg);

  std::vector<std::uint8_t> markers;
  for (const auto& s : segments) markers.push_back(s.marker);
  // SOI, APP0, DQT (one or two segments), SOF0, DHT (one to four segments), SOS, EOI; nothing else.
  std::vector<std::vector<std::uint8_t>> tables;
  std::vector<std::vector<std::uint8_t>> huffman;
  const Segment* sof = nullptr;
  const Segment* sos = nullptr;
  for (const auto& s : segments) {
    // Rejects restart intervals (DD), comments (FE) and APP1 to APP15, so no metadata beyond APP0
    // is written.
    EXPECT_FALSE(s.marker == 0xDD || s.marker == 0xFE || (s.marker >= 0xE1 && s.marker <= 0xEF))
        << "unexpected marker " << int(s.marker);
    if (s.marker == 0xDB) {
      // Each 8-bit table is one precision/id byte plus 64 entries, so a DQT segment holds 65 bytes
      // per table.
      for (std::size_t i = 0; i < s.body.size(); i += 65) {
        tables.emplace_back(s.body.begin() + i, s.body.begin() + i + 65);
      }
    } else if (s.marker == 0xC4) {
      std::size_t i = 0;
      while (i < s.body.size()) {
        int count = 0;
        // Sixteen counts give the number of codes of each length 1..16. Their sum is the number of
        // symbols that follow, so each table is 17 + count bytes.
        for (int k = 1; k <= 16; ++k) count += s.body[i + k];
        huffman.emplace_back(s.body.begin() + i, s.body.begin() + i + 17 + count);
        i += 17 + count;
      }
    } else if (s.marker == 0xC0) {
      sof = &s;
    } else if (s.marker == 0xDA) {
      sos = &s;
    }
  }
  EXPECT_EQ(markers.front(), 0xD8);
  EXPECT_EQ(markers[1], 0xE0);
  EXPECT_EQ(markers.back(), 0xD9);

  // APP0: JFIF 1.02, no unit, density 1x1, no thumbnail.
  EXPECT_EQ(segments[1].body, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));

  // Quality 82 scales the Annex K tables by 36.
  ASSERT_EQ(tables.size(), 2u);
  // Byte 0x00 means 8-bit precision and table 0; byte 0x01 below means table 1.
  EXPECT_EQ(tables[0][0], 0x00);
  EXPECT_EQ(std::vector<std::uint8_t>(tables[0].begin() + 1, tables[0].end()), scaled_table(kLuminance, 36));
  EXPECT_EQ(tables[1][0], 0x01);
  EXPECT_EQ(std::vector<std::uint8_t>(tables[1].begin() + 1, tables[1].end()),
            scaled_table(kChrominance, 36));

  // SOF0: 8-bit, 21 rows, 37 columns, Y/Cb/Cr 1/2/3 unsubsampled on tables 0/1/1.
  ASSERT_NE(sof, nullptr);
  EXPECT_EQ(sof->body, (std::vector<std::uint8_t>{8, 0, 21, 0, 37, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));

  // The four tables of Annex K.3, by their code-length counts.
  const std::vector<std::vector<std::uint8_t>> expected_counts = {
      {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
      {0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}};
  ASSERT_EQ(huffman.size(), 4u);
  std::vector<std::vector<std::uint8_t>> counts;
  for (const auto& table : huffman) counts.emplace_back(table.begin(), table.begin() + 17);
  // The low nibble is the table id and the high nibble is the class. Sorting by (id, class) gives
  // DC0, AC0, DC1, AC1 however the encoder orders or groups its DHT segments.
  std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return std::pair(a[0] & 0x0F, a[0] >> 4) < std::pair(b[0] & 0x0F, b[0] >> 4);
  });
  EXPECT_EQ(counts, expected_counts);

  ASSERT_NE(sos, nullptr);
  // Three components with DC/AC tables 0/0, 1/1, 1/1, spectral range 0..63 and no successive
  // approximation: one full baseline scan.
  EXPECT_EQ(sos->body, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(JpegEncoder, QualityScalingAtTheEnds) {
  // Quality 0 counts as 1 (scale 5000); quality 100 makes every entry 1.
  for (const auto& [quality, scale] : {std::pair<int, int>{0, 5000}, {1, 5000}, {50, 100}, {100, 0}}) {
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(encode_jpeg(jpeg, static_cast<std::uint8_t>(quality), fixtures::pattern_image(8, 8)));
    for (const auto& s : walk(jpeg)) {
      // Only the first table found is compared, and it is the luminance table, id 0.
      if (s.marker != 0xDB) continue;
      EXPECT_EQ(std::vector<std::uint8_t>(s.body.begin() + 1, s.body.begin() + 65),
                scaled_table(kLuminance, scale))
          << quality;
      break;
    }
  }
}

TEST(JpegEncoder, RefusesSizesOutsideTheRangeAndLeavesTheSinkAlone) {
  std::vector<std::uint8_t> sink{1, 2, 3};
  // A zero width is refused.
  EXPECT_FALSE(encode_jpeg(sink, 82, DecodedImage{0, 5, PixelLayout::Rgb, SampleType::U8, {}}));
  // 65536 does not fit the frame header's 16-bit width field.
  DecodedImage wide{65536, 1, PixelLayout::Gray, SampleType::U8, std::vector<std::uint8_t>(65536)};
  EXPECT_FALSE(encode_jpeg(sink, 82, wide));
  // A refusal must not touch the caller's buffer, not even by clearing it.
  EXPECT_EQ(sink, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(JpegEncoder, RoundTripKeepsColours) {
  const auto image = fixtures::rgb_image(
      16, 16, [](std::uint32_t x, std::uint32_t) { return x < 8 ? 0xC81E1Eu : 0x1E64C8u; });
  auto decoded = decode_jpeg_bounded(fixtures::jpeg_bytes(image, 95));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->layout, PixelLayout::Rgb);
  for (const auto& [x, expected] : {std::pair<std::uint32_t, std::uint32_t>{2, 0xC81E1E}, {13, 0x1E64C8}}) {
    const std::uint32_t got = fixtures::pixel(*decoded, x, 5);
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((expected >> shift) & 0xFF), 4) << x;
    }
  }
}

// A small JPEG whose frame header claims another size.
std::vector<std::uint8_t> with_declared_size(std::uint32_t width, std::uint32_t height) {
  auto jpeg = fixtures::jpeg_bytes(fixtures::pattern_image(16, 16));
  // After FF C0 come a 2-byte length and a precision byte, so height sits at i + 5..6 and width at
  // i + 7..8. The bound i + 9 < size keeps those writes inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

TEST(JpegBoundedDecode, SizeLimits) {
  struct Case {
    std::uint32_t width, height;
    std::optional<JpegDecodeError> error;
  };
  // 16385 exceeds the per-side limit of 16384. 12000x9000 keeps both sides within it and is still
  // Dimensions, while 10000x10000 passes the size checks and is stopped by the memory cap.
  // 16384x4000 decodes, and the declared size is reported even though the data only covers 16x16.
  for (const Case& c :
       {Case{16385, 100, JpegDecodeError::Dimensions}, Case{100, 16385, JpegDecodeError::Dimensions},
        Case{12000, 9000, JpegDecodeError::Dimensions},
        // 300 MB of RGB is over the decoder's 256 MiB.
        Case{10000, 10000, JpegDecodeError::Limited}, Case{16384, 4000, std::nullopt}}) {
    auto decoded = decode_jpeg_bounded(with_declared_size(c.width, c.height));
    if (c.error) {
      ASSERT_FALSE(decoded) << c.width << "x" << c.height;
      EXPECT_EQ(decoded.error(), *c.error) << c.width << "x" << c.height;
    } else {
      ASSERT_TRUE(decoded) << c.width << "x" << c.height;
      EXPECT_EQ(decoded->width, c.width);
      EXPECT_EQ(decoded->height, c.height);
    }
  }
}

TEST(JpegBoundedDecode, DamagedBytesAreUndecodable) {
  // Starts like a JPEG but is not a complete stream.
  const std::vector<std::uint8_t> garbage{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x13, 0x37};
  auto decoded = decode_jpeg_bounded(garbage);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), JpegDecodeError::Undecodable);
  EXPECT_EQ(decode_embedded_jpeg(garbage).error(), PreviewUnavailable::Undecodable);
  // decode_embedded_jpeg reports an oversized frame as Undecodable rather than passing on
  // Dimensions.
  EXPECT_EQ(decode_embedded_jpeg(with_declared_size(16385, 100)).error(), PreviewUnavailable::Undecodable);
  EXPECT_EQ(jpeg_decode_error_name(JpegDecodeError::Limited), "Limited");
}

}  // namespace
}  // namespace lumivane::media
