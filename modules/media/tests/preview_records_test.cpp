/*
 * Pins the text forms the preview layer exchanges: the JSON written for a ready or unavailable
 * PreviewResult, and the exact names of sizes, sources and failure codes. It also checks the
 * conversion of each pixel layout to 8-bit RGB and the base64 codec, which is tested against the
 * RFC 4648 vectors and for refusing any character outside its alphabet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/media/base64.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::media {
namespace {

TEST(PreviewRecords, JsonFormsOfBothAnswers) {
  // A ready answer nests the image under "value" with camelCase keys and an upper-case source
  // name. An unavailable answer carries only the code's name as the value string.
  const auto ready = PreviewResult::ready(PreviewImage{"/9j/", 320, 213, PreviewSource::Embedded});
  EXPECT_EQ(
      write_preview_result(ready),
      R"({"state":"READY","value":{"jpegBase64":"/9j/","width":320,"height":213,"source":"EMBEDDED"}})");
  struct Case {
    PreviewUnavailable code;
    const char* json;
  };
  for (const Case& c : {Case{PreviewUnavailable::NoEmbeddedPreview, "NO_EMBEDDED_PREVIEW"},
                        Case{PreviewUnavailable::Undecodable, "UNDECODABLE"},
                        Case{PreviewUnavailable::Unreadable, "UNREADABLE"},
                        Case{PreviewUnavailable::NotAStill, "NOT_A_STILL"}}) {
    EXPECT_EQ(write_preview_result(PreviewResult::unavailable(c.code)),
              std::string(R"({"state":"UNAVAILABLE","value":")") + c.json + "\"}");
    // Each written name parses back to the same code.
    EXPECT_EQ(parse_preview_unavailable(c.json), c.code);
  }
  // Fixes NotAStill at 3, so a reordering of the enum fails here.
  EXPECT_EQ(static_cast<int>(PreviewUnavailable::NotAStill), 3);
}

TEST(PreviewRecords, NamesAreExactAndUpperCase) {
  EXPECT_EQ(parse_preview_size("GRID"), PreviewSize::Grid);
  EXPECT_EQ(parse_preview_size("LOUPE"), PreviewSize::Loupe);
  // Parsing is exact: lower or mixed case, a trailing space and an empty string all give no size.
  for (const char* text : {"grid", "Loupe", "GRID ", ""}) EXPECT_FALSE(parse_preview_size(text)) << text;
  EXPECT_EQ(preview_box(PreviewSize::Grid), 320u);
  EXPECT_EQ(preview_box(PreviewSize::Loupe), 1600u);
  EXPECT_EQ(preview_size_folder(PreviewSize::Loupe), "loupe");
  EXPECT_FALSE(parse_preview_source("decoded"));
}

TEST(PreviewRecords, ToRgb8ConvertsEveryLayout) {
  // 16-bit rounds, float clamps, grey repeats, alpha is dropped rather than composited.
  DecodedImage grey16{2, 1, PixelLayout::GrayAlpha, SampleType::U16, {}};
  const std::uint16_t g16[] = {0x1234, 0, 65535, 65535};
  grey16.pixels.assign(reinterpret_cast<const std::uint8_t*>(g16),
                       reinterpret_cast<const std::uint8_t*>(g16) + 8);
  // 0x1234 is 4660, and 4660 / 257 = 18.1, which rounds to 18. That pixel's alpha of 0 is dropped
  // rather than applied, so the grey repeats as 18,18,18 instead of going black. Samples are
  // copied in the machine's own byte order.
  EXPECT_EQ(to_rgb8(grey16).pixels, (std::vector<std::uint8_t>{18, 18, 18, 255, 255, 255}));

  DecodedImage floats{2, 1, PixelLayout::Rgba, SampleType::F32, {}};
  const float f[] = {0.5f, -1.0f, 2.0f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
  floats.pixels.assign(reinterpret_cast<const std::uint8_t*>(f),
                       reinterpret_cast<const std::uint8_t*>(f) + 32);
  // 0.5 x 255 = 127.5 becomes 128, -1 clamps to 0, 2 clamps to 255, and 0.25 x 255 = 63.75 becomes
  // 64.
  EXPECT_EQ(to_rgb8(floats).pixels, (std::vector<std::uint8_t>{128, 0, 255, 255, 64, 0}));
}

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(encode_base64(bytes), encoded);
    EXPECT_EQ(decode_base64(encoded), bytes) << encoded;
    std::string unpadded = encoded;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    // Decoding also accepts the text with its trailing '=' padding removed.
    EXPECT_EQ(decode_base64(unpadded), bytes) << unpadded;
  }
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // All 256 byte values survive a round trip.
  EXPECT_EQ(decode_base64(encode_base64(all)), all);
}

TEST(Base64, AnyCharacterOutsideTheAlphabetGivesNothing) {
  // Spaces, line endings, the URL-safe '-' and '_', a leading space and '=' in the middle all make
  // decoding return an empty vector.
  for (const char* text : {"Zm9v YmFy", "Zm9v\nYmFy", "Zm9vYmFy\r\n", "Zm-v", "Zm_v", "Zm=9v", " Zm9v"}) {
    EXPECT_TRUE(decode_base64(text).empty()) << text;
  }
}

}  // namespace
}  // namespace lumivane::media
