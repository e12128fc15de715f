/*
 * Tests decode_standard_image against files written at test time into a temporary directory: PNGs
 * of several colour types, 16-bit and float TIFFs, an animated WebP, a JPEG, and a PNG stored
 * under a .jpg name. Each decoded picture is checked for its layout, its sample type and its first
 * pixel after to_rgb8. Raw 16-bit samples are also read back to show they end up in host order. A
 * failure table maps foreign, empty, truncated, missing and directory paths to PreviewUnavailable
 * codes. The helpers build sample bytes in PNG's big-endian order or the machine's own order, and
 * read typed samples back out of a decoded buffer.
 */
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <vector>

#include "image_fixtures.h"
#include "lumivane/media/image_decode.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

using fixtures::pixel;

// PNG stores 16-bit samples high byte first, so {0x1234} becomes {0x12, 0x34}.
std::vector<std::uint8_t> big_endian16(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Copies the values' object representation, which gives write_tiff its samples in host byte order.
template <typename T>
std::vector<std::uint8_t> native_bytes(std::initializer_list<T> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// Index counts samples, not bytes. memcpy lets the byte buffer be read as T without being aligned
// for T.
template <typename T>
T sample(const DecodedImage& image, std::size_t index) {
  T value;
  std::memcpy(&value, image.pixels.data() + index * sizeof(T), sizeof(T));
  return value;
}

// Two frames, red then blue; the first one is the picture.
void write_animated_webp(const std::filesystem::path& path) {
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  // The 8x6 canvas matches the 48 ARGB words filled for each frame below.
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(8, 6, &options);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  // Lossless encoding keeps the first frame exactly 0xFF0000, as the case table expects.
  config.lossless = 1;
  int timestamp = 0;
  for (std::uint32_t colour : {0xFF0000u, 0x0000FFu}) {
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.width = 8;
    picture.height = 6;
    picture.use_argb = 1;
    ASSERT_TRUE(WebPPictureAlloc(&picture));
    // 48 = 8 * 6 pixels, each fully opaque.
    for (int i = 0; i < 48; ++i) picture.argb[i] = 0xFF000000u | colour;
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null frame passes the end timestamp, which gives the last frame its duration.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  // The bytes are copied out before WebPDataClear releases the encoder's buffer.
  fixtures::write_bytes(path, std::vector<std::uint8_t>(data.bytes, data.bytes + data.size));
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
}

TEST(DecodeStandardImage, LayoutsOfEveryFormat) {
  test_support::TempDir dir;
  const auto p = dir.path();

  // Pixel 0 is (0x1234, 0, 65535). The expected 8-bit value 0x1200FF shows that to_rgb8 keeps the
  // high byte.
  fixtures::write_png(p / "rgb16.png", 2, 1, PNG_COLOR_TYPE_RGB, 16,
                      big_endian16({0x1234, 0, 65535, 1, 2, 3}));
  fixtures::write_png(p / "grey.png", 2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 250});
  // Pixel 0 is index 1, so it takes the palette entry (200, 100, 50) = 0xC86432 and comes back as
  // Rgb.
  fixtures::write_png(p / "palette.png", 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0},
                      {png_color{10, 20, 30}, png_color{200, 100, 50}});
  fixtures::write_png(p / "rgba.png", 2, 1, PNG_COLOR_TYPE_RGBA, 8, {255, 0, 0, 0, 0, 255, 0, 255});
  fixtures::write_tiff(p / "rgb16.tif", 2, 1, 3, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB,
                       native_bytes<std::uint16_t>({0x1234, 0, 65535, 1, 2, 3}));
  // 0.5 * 255 = 127.5 is expected as 0x80, 1.0 as 0xFF and 0.0 as 0.
  fixtures::write_tiff(p / "float.tif", 1, 1, 3, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB,
                       native_bytes<float>({0.5f, 1.0f, 0.0f}));
  // One grey float sample is expected back in Rgb layout, with 0.25 giving 0x40 in every channel.
  fixtures::write_tiff(p / "floatgrey.tif", 1, 1, 1, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK,
                       native_bytes<float>({0.25f}));
  write_animated_webp(p / "animated.webp");
  // A PNG under a JPEG name: the first bytes decide, not the name.
  std::filesystem::copy_file(p / "grey.png", p / "named.jpg");

  struct Case {
    const char* file;
    PixelLayout layout;
    SampleType sample;
    std::uint32_t first_rgb;  // pixel (0, 0) as 8-bit RGB
  };
  for (const Case& c : {
           Case{"rgb16.png", PixelLayout::Rgb, SampleType::U16, 0x1200FF},
           Case{"grey.png", PixelLayout::Gray, SampleType::U8, 0x070707},
           Case{"palette.png", PixelLayout::Rgb, SampleType::U8, 0xC86432},
           Case{"rgba.png", PixelLayout::Rgba, SampleType::U8, 0xFF0000},  // transparent red stays red
           Case{"rgb16.tif", PixelLayout::Rgb, SampleType::U16, 0x1200FF},
           Case{"float.tif", PixelLayout::Rgb, SampleType::F32, 0x80FF00},
           Case{"floatgrey.tif", PixelLayout::Rgb, SampleType::F32, 0x404040},
           Case{"animated.webp", PixelLayout::Rgba, SampleType::U8, 0xFF0000},
           Case{"named.jpg", PixelLayout::Gray, SampleType::U8, 0x070707},
       }) {
    auto decoded = decode_standard_image(p / c.file);
    ASSERT_TRUE(decoded) << c.file;
    EXPECT_EQ(decoded->layout, c.layout) << c.file;
    EXPECT_EQ(decoded->sample, c.sample) << c.file;
    // to_rgb8 brings every layout and sample type to 8-bit RGB, so a single pixel check covers all
    // formats.
    EXPECT_EQ(pixel(to_rgb8(*decoded), 0, 0), c.first_rgb) << c.file;
  }

  // 16-bit samples are kept whole, in the machine's order.
  auto png16 = decode_standard_image(p / "rgb16.png");
  // The PNG holds 0x1234 big-endian and the TIFF holds it native. Both read back as 0x1234, so the
  // decoder reorders the PNG bytes.
  EXPECT_EQ(sample<std::uint16_t>(*png16, 0), 0x1234);
  auto tif16 = decode_standard_image(p / "rgb16.tif");
  EXPECT_EQ(sample<std::uint16_t>(*tif16, 0), 0x1234);
  auto rgba = decode_standard_image(p / "rgba.png");
  // Byte 3 is the alpha of pixel 0 in an Rgba U8 buffer.
  EXPECT_EQ(rgba->pixels[3], 0);  // the alpha is there to be dropped later
}

// 33x17 is not a multiple of the 8-pixel block size. The decoded size must still match exactly.
TEST(DecodeStandardImage, JpegDecodes) {
  test_support::TempDir dir;
  fixtures::write_bytes(dir.path() / "photo.jpeg", fixtures::jpeg_bytes(fixtures::pattern_image(33, 17)));
  auto decoded = decode_standard_image(dir.path() / "photo.jpeg");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 33u);
  EXPECT_EQ(decoded->height, 17u);
  EXPECT_EQ(decoded->layout, PixelLayout::Rgb);
}

// Content that exists but cannot be decoded gives Undecodable. A path that cannot be read as a
// file at all gives Unreadable.
TEST(DecodeStandardImage, Failures) {
  test_support::TempDir dir;
  const auto p = dir.path();
  test_support::write_file(p / "photo.heic", std::string("\0\0\0\x18"
                                                         "ftypheic\0\0\0\0mif1heic",
                                                         24));
  test_support::write_file(p / "anim.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  test_support::write_file(p / "empty.png", "");
  test_support::write_file(p / "cut.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
  auto jpeg = fixtures::jpeg_bytes(fixtures::pattern_image(8, 8));
  // Cutting the JPEG to 40 bytes leaves its start intact, but the data ends early.
  jpeg.resize(40);
  fixtures::write_bytes(p / "cut.jpg", jpeg);
  // A directory with an image name must count as Unreadable, not Undecodable.
  std::filesystem::create_directory(p / "folder.jpg");

  struct Case {
    const char* file;
    PreviewUnavailable code;
  };
  for (const Case& c :
       {Case{"photo.heic", PreviewUnavailable::Undecodable},
        Case{"anim.gif", PreviewUnavailable::Undecodable}, Case{"empty.png", PreviewUnavailable::Undecodable},
        Case{"cut.png", PreviewUnavailable::Undecodable}, Case{"cut.jpg", PreviewUnavailable::Undecodable},
        Case{"missing.jpg", PreviewUnavailable::Unreadable},
        Case{"folder.jpg", PreviewUnavailable::Unreadable}}) {
    auto decoded = decode_standard_image(p / c.file);
    ASSERT_FALSE(decoded) << c.file;
    // error() is only reached once ASSERT_FALSE has confirmed there is no value.
    EXPECT_EQ(decoded.error(), c.code) << c.file;
  }
}

}  // namespace
}  // namespace lumivane::media
