/*
 * Checks how embedded JPEG previews are pulled out of raw camera files. raw_preview chooses a
 * route from the file's structure, tiff_preview_candidates lists JPEG-looking spans in a TIFF, and
 * get_preview with the raw kind fits the chosen JPEG to the box like any still image. Inputs are
 * built in memory with TiffBuilder and the byte helpers, or produced by the external convert and
 * tiffcp programs, which must therefore be installed. LogCapture checks the warning that each
 * failure logs.
 */
#include "lumivane/media/raw_preview.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/media/base64.h"
#include "lumivane/media/preview.h"
#include "lumivane/media/raw_walkers.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/run_program.h"
#include "lumivane/test_support/temp_dir.h"
#include "support/raw_builders.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using test_support::run_program;
using test_support::TempDir;

// Reads the whole file as text and copies it into a byte vector.
Bytes file_bytes(const fs::path& path) {
  const std::string text = test_support::read_file(path);
  return Bytes(text.begin(), text.end());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A real JPEG of 800 x 600 pixels made by ImageMagick.
Bytes real_jpeg(const TempDir& dir) {
  const fs::path path = dir.path() / "preview.jpg";
  // This uses EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  EXPECT_EQ(
      run_program({"convert", "-size", "800x600", "plasma:fractal", "-quality", "95", path.string()}).status,
      0);
  return file_bytes(path);
}

// A DNG-like file: IFD0 carries the JPEG as JPEGInterchangeFormat, a SubIFD holds a damaged JPEG strip.
Bytes dng_with(const Bytes& jpeg) {
  TiffBuilder b;
  const auto ifd0 = b.ifd();
  const auto sub = b.ifd();
  // IFD0 points at the JPEG blob, records its byte length and links to the sub IFD.
  b.refs(ifd0, 513, 4, {b.blob(jpeg)});
  b.long_(ifd0, 514, static_cast<std::uint32_t>(jpeg.size()));
  b.refs(ifd0, 330, 4, {sub});
  // The damaged copy keeps the first 200 bytes of the real JPEG, so it still starts like one. It
  // then gains 4096 bytes and has everything from byte 200 onward overwritten with a repeating
  // pattern, which makes it the larger candidate but an undecodable one.
  Bytes broken = jpeg;
  broken.resize(broken.size() + 4096, 0x00);
  for (std::size_t i = 200; i < broken.size(); ++i) broken[i] = static_cast<std::uint8_t>(i * 7);
  b.short_(sub, 259, 7);
  b.short_(sub, 262, 6);
  b.refs(sub, 273, 4, {b.blob(broken)});
  b.long_(sub, 279, static_cast<std::uint32_t>(broken.size()));
  return b.build();
}

TEST(RawPreview, DngGivesAReadyEmbeddedPreviewFittedToTheBox) {
  TempDir dir;
  const Bytes jpeg = real_jpeg(dir);
  const fs::path dng = dir.path() / "photo.dng";
  write_bytes(dng, dng_with(jpeg));

  auto embedded = raw_preview(dng);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(*embedded, jpeg);  // the larger strip does not decode; the JPEG in IFD0 does

  const std::string key(64, 'a');
  const fs::path cache = dir.path() / "previews";
  const auto grid = get_preview(cache, key, dng, core::AssetKind::RawImage, PreviewSize::Grid, std::nullopt);
  ASSERT_TRUE(grid.is_ready());
  const PreviewImage& image = std::get<PreviewImage>(grid.value);
  EXPECT_EQ(image.source, PreviewSource::Embedded);
  // 800x600 fits the 320 box as 320x240.
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 240u);
  // A different key keeps this call from being answered by the entry cached for the first call.
  // With orientation 6 the turned preview is 240 wide.
  const auto turned =
      get_preview(cache, std::string(64, 'b'), dng, core::AssetKind::RawImage, PreviewSize::Grid, 6);
  ASSERT_TRUE(turned.is_ready());
  EXPECT_EQ(std::get<PreviewImage>(turned.value).width, 240u);
}

// libtiff's JPEG-compressed strip starts like a JPEG but needs the file's JPEGTables to decode.
TEST(RawPreview, JpegCompressedStripOfLibtiffDoesNotDecodeAlone) {
  TempDir dir;
  const fs::path plain = dir.path() / "plain.tif";
  const fs::path strip = dir.path() / "strip.tif";
  ASSERT_EQ(
      run_program({"convert", "-size", "640x480", "plasma:fractal", "-depth", "8", plain.string()}).status,
      0);
  // 480 rows per strip puts the whole 640x480 picture in one strip, so exactly one candidate is
  // expected.
  ASSERT_EQ(run_program({"tiffcp", "-c", "jpeg", "-r", "480", plain.string(), strip.string()}).status, 0);

  const Bytes bytes = file_bytes(strip);
  MemorySource source(bytes);
  auto candidates = tiff_preview_candidates(source);
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 1u);
  // The candidate opens with the JPEG start marker, yet without the tables it does not decode, so
  // the embedded-preview lookup reports none.
  EXPECT_EQ(bytes[(*candidates)[0].offset], 0xFF);
  EXPECT_EQ(bytes[(*candidates)[0].offset + 1], 0xD8);
  EXPECT_EQ(tiff_embedded_preview(strip), tl::make_unexpected(PreviewUnavailable::NoEmbeddedPreview));
}

TEST(RawPreview, RoutesByStructure) {
  TempDir dir;
  const Bytes jpeg = real_jpeg(dir);
  // The CR3 input hides the JPEG after 16 zero bytes inside a uuid box within moov. The RAF input
  // has only its magic text before the JPEG.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"photo.cr3", concat({cr3_ftyp(), box("moov", box("uuid", concat({Bytes(16, 0), jpeg})))})},
      {"photo.raf", concat({bytes_of("FUJIFILMCCD-RAW 0201FF383501"), jpeg})},
      {"photo.orf", concat({Bytes{'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0}, jpeg})},
      {"photo.rw2", concat({Bytes{'I', 'I', 'U', 0, 8, 0, 0, 0, 0, 0}, jpeg})},
  };
  for (const auto& [name, bytes] : files) write_bytes(dir.path() / name, bytes);

  EXPECT_EQ(raw_preview(dir.path() / "photo.cr3"), jpeg);
  EXPECT_EQ(raw_preview(dir.path() / "photo.raf"),
            tl::make_unexpected(PreviewUnavailable::NoEmbeddedPreview));
  // A maker's own magic after "II" is answered by the TIFF route; the CR3 route is not tried.
  EXPECT_EQ(raw_preview(dir.path() / "photo.orf"), tl::make_unexpected(PreviewUnavailable::Undecodable));
  EXPECT_EQ(raw_preview(dir.path() / "photo.rw2"), tl::make_unexpected(PreviewUnavailable::Undecodable));
}

TEST(RawPreview, UnopenableFileIsUnreadableWithItsWarning) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing.cr3";
  {
    // Scoping the first capture keeps it to raw_preview's warnings. That call logs under the
    // preview target and never mentions cr3, so an unopenable file fails before any route is
    // chosen. cr3_preview, called directly, logs under its own target.
    test_support::LogCapture log("warn");
    EXPECT_EQ(raw_preview(missing), tl::make_unexpected(PreviewUnavailable::Unreadable));
    EXPECT_EQ(log.matching("lumivane_media::preview: raw source unreadable kind=entity not found").size(), 1u);
    EXPECT_TRUE(log.matching("cr3").empty());
  }
  test_support::LogCapture log("warn");
  EXPECT_EQ(cr3_preview(missing), tl::make_unexpected(PreviewUnavailable::Unreadable));
  EXPECT_EQ(log.matching("lumivane_media::cr3: cr3 source unreadable kind=entity not found").size(), 1u);
}

}  // namespace
}  // namespace lumivane::media
