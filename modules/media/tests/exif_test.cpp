/*
 * Tests read_still_metadata on paths and on ByteSources by comparing each result's serialized
 * record text. One test has external tools write the same capture data into five containers. A
 * suite parameterised over Case builds TIFF-structured EXIF byte by byte and runs each case in
 * both byte orders. That suite pins number and text parsing, blank and padded values, date and
 * offset joining, and how bad pointers and loops are handled. Other tests cover a size-only
 * thumbnail directory, unsupported files that must give the empty record with no log, unopenable
 * paths, and read failures that must surface as errors.
 */
#include "lumivane/media/exif.h"

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/run_program.h"
#include "lumivane/test_support/temp_dir.h"
#include "support/raw_builders.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::run_program;
using test_support::TempDir;
using testing::Bytes;
using testing::TiffBuilder;

// Compared as a whole string, so the writer's key order and number formats are part of the
// expectation. For example, the exposure written as 1/250 appears as 0.004.
constexpr const char* kFullRecord =
    R"({"pixelWidth":6000,"pixelHeight":4000,"capturedAt":"2024-05-01T10:00:00+02:00","capturedAtHasOffset":true,)"
    R"("cameraMake":"Canon","cameraModel":"Canon EOS R5","lensModel":"RF50mm F1.2 L USM","iso":400,)"
    R"("exposureSeconds":0.004,"fNumber":2.8,"focalLengthMm":50.0,"orientation":6})";

// Every field is null. This is the record expected from cases whose expected text is empty.
constexpr const char* kEmptyRecord =
    R"({"pixelWidth":null,"pixelHeight":null,"capturedAt":null,"capturedAtHasOffset":false,"cameraMake":null,)"
    R"("cameraModel":null,"lensModel":null,"iso":null,"exposureSeconds":null,"fNumber":null,)"
    R"("focalLengthMm":null,"orientation":null})";

// value() throws when writing fails, which fails the test.
std::string text_of(const core::StillMetadata& metadata) {
  return core::write_still_metadata(metadata).value();
}

// A reader error becomes "error: ..." text, so a failing comparison shows the error message
// instead of stopping the test.
std::string read_bytes_text(const Bytes& bytes) {
  MemorySource source(bytes);
  auto read = read_still_metadata(source);
  if (!read) return "error: " + read.error().message();
  return text_of(*read);
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A nonzero exit status fails the test and prints the program's output.
void run_or_fail(std::vector<std::string> argv) {
  const auto run = run_program(argv);
  ASSERT_EQ(run.status, 0) << argv[0] << ": " << run.output;
}

// The same capture data written by exiftool into each container the reader knows.
TEST(StillMetadataReader, ReadsExiftoolWrittenDataInEveryContainer) {
  TempDir dir;
  const fs::path base = dir.path() / "base.png";
  // A 64x48 grey picture is the base, converted into each container below.
  run_or_fail({"convert", "-size", "64x48", "xc:gray50", base.string()});
  std::vector<fs::path> files;
  for (const char* ext : {"jpg", "tif", "png", "webp"}) {
    files.push_back(dir.path() / (std::string("photo.") + ext));
    run_or_fail({"convert", base.string(), files.back().string()});
  }
  files.push_back(dir.path() / "photo.heic");
  run_or_fail({"heif-enc", "-o", files.back().string(), base.string()});
  for (const fs::path& file : files) {
    // The make is written with quotes and padding, yet the expected record holds the bare name, so
    // the reader must trim both.
    run_or_fail({"exiftool", "-q", "-overwrite_original", "-Make= \"Canon\" ", "-Model=Canon EOS R5",
                 "-LensModel=RF50mm F1.2 L USM", "-ISO=400", "-ExposureTime=1/250", "-FNumber=2.8",
                 "-FocalLength=50", "-Orientation#=6", "-DateTimeOriginal=2024:05:01 10:00:00",
                 "-OffsetTimeOriginal=+02:00", "-ExifImageWidth=6000", "-ExifImageHeight=4000",
                 file.string()});
  }
  for (const fs::path& file : files) {
    auto read = read_still_metadata(file);
    ASSERT_TRUE(read) << file;
    EXPECT_EQ(text_of(*read), kFullRecord) << file;
  }
}

// Byte-built EXIF data: a TIFF-structured block with IFD0 and its Exif directory, changed per case.
struct Case {
  const char* name;
  std::function<void(TiffBuilder&, TiffBuilder::IfdRef ifd0, TiffBuilder::IfdRef exif)> fill;
  std::string expected;  // the written record, or "" for the empty one
};

// Parses a partial record and writes it back, so the key order and formatting come from the
// writer. If parsing fails, the default metadata is written.
std::string record(const std::string& inner) {
  core::StillMetadata m;
  auto parsed = core::deserialize_still_metadata("{" + inner + "}");
  return text_of(parsed.value_or(m));
}

std::vector<Case> cases() {
  using B = TiffBuilder;
  return {
      {"orientation_long_over_16_bits", [](B& b, auto i, auto) { b.long_(i, 0x112, 70000); }, ""},
      {"orientation_long_in_range", [](B& b, auto i, auto) { b.long_(i, 0x112, 8); },
       record(R"("orientation":8)")},
      {"exposure_zero_denominator",
       [](B& b, auto, auto e) {
         // A zero denominator drops only the exposure; the 28/10 f-number still gives 2.8.
         b.rational(e, 0x829A, 1, 0);
         b.rational(e, 0x829D, 28, 10);
       },
       record(R"("fNumber":2.8)")},
      {"make_of_blanks", [](B& b, auto i, auto) { b.ascii(i, 0x10F, "   "); }, ""},
      {"make_quoted_and_padded", [](B& b, auto i, auto) { b.ascii(i, 0x10F, " \"Canon\" "); },
       record(R"("cameraMake":"Canon")")},
      {"original_of_spaces_uses_date_time",
       [](B& b, auto i, auto e) {
         // An original time of all spaces counts as absent, so the IFD0 date-time is used instead.
         b.ascii(e, 0x9003, "                   ");
         b.ascii(i, 0x132, "2023:01:02 03:04:05");
       },
       record(R"("capturedAt":"2023-01-02T03:04:05")")},
      {"blank_pattern_gives_no_time_even_with_date_time",
       [](B& b, auto i, auto e) {
         // A blank pattern that keeps its separators gives no time at all and blocks the IFD0
         // fallback.
         b.ascii(e, 0x9003, "    :  :     :  :  ");
         b.ascii(i, 0x132, "2023:01:02 03:04:05");
       },
       ""},
      {"zeroed_clock_passes_without_offset",
       [](B& b, auto, auto e) {
         // The all-zero clock passes through as written, but the offset is not joined to it.
         b.ascii(e, 0x9003, "0000:00:00 00:00:00");
         b.ascii(e, 0x9011, "+02:00");
       },
       record(R"("capturedAt":"0000-00-00T00:00:00")")},
      {"offset_plus_2_dropped",
       [](B& b, auto, auto e) {
         b.ascii(e, 0x9003, "2024:05:01 10:00:00");
         // "+2" is not a full offset, so the time is kept without one.
         b.ascii(e, 0x9011, "+2");
       },
       record(R"("capturedAt":"2024-05-01T10:00:00")")},
      {"offset_time_joined_to_date_time",
       [](B& b, auto i, auto e) {
         // Text after the date-time is cut off, and the offset from the Exif directory is
         // appended, setting capturedAtHasOffset.
         b.ascii(i, 0x132, "2024:05:01 10:00:00 trailing text");
         b.ascii(e, 0x9010, "-03:00");
       },
       record(R"("capturedAt":"2024-05-01T10:00:00-03:00","capturedAtHasOffset":true)")},
      {"no_offset_tags", [](B& b, auto, auto e) { b.ascii(e, 0x9003, "2024:05:01 10:00:00"); },
       record(R"("capturedAt":"2024-05-01T10:00:00")")},
      {"invalid_utf8_replaced", [](B& b, auto i, auto) { b.ascii(i, 0x110, "Nik\xFFon"); },
       record("\"cameraModel\":\"Nik\xEF\xBF\xBDon\"")},
      {"ascii_strings_joined", [](B& b, auto i, auto) { b.ascii(i, 0x110, std::string("EOS\0R5", 6)); },
       record(R"("cameraModel":"EOS R5")")},
      {"display_text_of_other_types",
       [](B& b, auto i, auto e) {
         // Numbers are shown as comma-separated text, and the trailing NUL of the byte value is
         // trimmed.
         b.numbers(i, 0x110, 3, {1, 2});
         b.bytes(e, 0xA434, 7, 8, testing::bytes_of(std::string("EF 50mm\0", 8)));
       },
       record(R"("cameraModel":"1, 2","lensModel":"EF 50mm")")},
      {"fallbacks_for_wrong_types",
       [](B& b, auto i, auto e) {
         // A width stored as text is not used, and the IFD0 number 640 is taken instead.
         b.ascii(e, 0xA002, "6000");
         b.long_(i, 0x100, 640);
         b.long_(e, 0x8833, 800);
       },
       record(R"("pixelWidth":640,"iso":800)")},
      {"value_past_the_end_drops_that_field",
       [](B& b, auto i, auto) {
         // A value whose offset lies past the data drops only its own field; the model is still
         // read.
         b.raw(i, 0x10F, 2, 20, {0xFFFF0});
         b.ascii(i, 0x110, "EOS R5");
       },
       record(R"("cameraModel":"EOS R5")")},
      {"exif_pointer_past_the_end",
       [](B& b, auto i, auto) {
         b.ascii(i, 0x110, "EOS R5");
         // An Exif pointer past the end empties the whole record, even the model already in IFD0.
         b.raw(i, 0x8769, 4, 1, {0x7FFFFFF0});
       },
       ""},
      {"next_pointer_loops_to_ifd0",
       [](B& b, auto i, auto) {
         b.ascii(i, 0x110, "EOS R5");
         // A directory chain that loops back to IFD0 gives the empty record rather than being
         // walked again.
         b.next(i, i);
       },
       ""},
      {"exif_pointer_loops_to_ifd0",
       [](B& b, auto i, auto) {
         b.ascii(i, 0x110, "EOS R5");
         b.refs(i, 0x8769, 4, {i});
       },
       ""},
  };
}

class ByteBuiltExif : public ::testing::TestWithParam<Case> {};

TEST_P(ByteBuiltExif, GivesTheExpectedRecord) {
  // Each case is built and read once in little-endian and once in big-endian order.
  for (bool big : {false, true}) {
    TiffBuilder b(big);
    const auto ifd0 = b.ifd();
    const auto exif = b.ifd();
    GetParam().fill(b, ifd0, exif);
    b.refs(ifd0, 0x8769, 4, {exif});  // after the case's own entries: the first pointer counts
    const std::string expected = GetParam().expected.empty() ? kEmptyRecord : GetParam().expected;
    EXPECT_EQ(read_bytes_text(b.build()), expected) << (big ? "big-endian" : "little-endian");
  }
}

// Each instance is named after its case, so failures show which case broke.
INSTANTIATE_TEST_SUITE_P(Cases, ByteBuiltExif, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Width and height are taken from the second directory, as a LONG and a SHORT, but its make is
// ignored in favour of IFD0's.
TEST(StillMetadataReader, SizesOnlyInTheThumbnailDirectory) {
  TiffBuilder b;
  const auto ifd0 = b.ifd();
  const auto ifd1 = b.ifd();
  b.ascii(ifd0, 0x10F, "Canon");
  b.next(ifd0, ifd1);
  b.long_(ifd1, 0x100, 160);
  b.short_(ifd1, 0x101, 120);
  b.ascii(ifd1, 0x10F, "Thumbnail maker");
  EXPECT_EQ(read_bytes_text(b.build()), record(R"("pixelWidth":160,"pixelHeight":120,"cameraMake":"Canon")"));
}

// Containers that carry no EXIF the reader takes: the empty record and not a line of log.
TEST(StillMetadataReader, OtherContainersGiveTheEmptyRecordSilently) {
  TempDir dir;
  const fs::path plain = dir.path() / "plain.jpg";
  ASSERT_EQ(run_program({"convert", "-size", "16x16", "xc:red", "-strip", plain.string()}).status, 0);
  std::mt19937 random(7);
  Bytes noise(4096);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  // The ORF, RW2 and BigTIFF files have TIFF-shaped headers with other identifiers, and none of
  // them yields fields.
  TiffBuilder orf(false, 0x4F52);  // "IIRO"
  orf.ascii(orf.ifd(), 0x10F, "OLYMPUS");
  TiffBuilder rw2(false, 0x0055);  // "IIU\0"
  rw2.ascii(rw2.ifd(), 0x10F, "Panasonic");
  TiffBuilder big_tiff(false, 43);
  big_tiff.ascii(big_tiff.ifd(), 0x10F, "Canon");
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"cr3.cr3", testing::concat({testing::cr3_ftyp(), testing::box("moov", {})})},
      {"raf.raf", testing::concat({testing::bytes_of("FUJIFILMCCD-RAW 0201FF383501"), noise})},
      {"orf.orf", orf.build()},
      {"rw2.rw2", rw2.build()},
      {"bigtiff.tif", big_tiff.build()},
      {"noise.bin", noise},
      {"empty.jpg", {}},
      {"truncated.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}},
  };
  // Captures from here on, so the expectation at the end covers every read below.
  LogCapture log;
  std::vector<fs::path> paths{plain};
  for (const auto& [name, bytes] : files) {
    paths.push_back(dir.path() / name);
    write_bytes(paths.back(), bytes);
  }
  for (const fs::path& path : paths) {
    auto read = read_still_metadata(path);
    ASSERT_TRUE(read) << path;
    EXPECT_TRUE(core::is_empty_metadata(*read)) << path;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(StillMetadataReader, UnopenablePathIsALocalResourceErrorWithItsKind) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.jpg";
  // The FIFO cannot be opened like a regular file, which gives a second error kind.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir.path() / "missing.jpg", "kind=entity not found"},
      {fifo, "kind=uncategorized error"},
  };
  for (const auto& [path, kind] : cases) {
    LogCapture log("warn");
    auto read = read_still_metadata(path);
    ASSERT_FALSE(read);
    // Both paths give the same generic error, and the kind appears only in the single warning
    // line.
    EXPECT_EQ(read.error(), core::command_error_default(core::IpcErrorCode::LocalResource));
    const auto lines = log.matching("lumivane_media::exif: still metadata unreadable");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(kind), std::string::npos) << lines[0];
  }
}

// A source whose reads fail past a given offset, as a failing disk does.
class FailingSource final : public ByteSource {
 public:
  FailingSource(Bytes bytes, std::uint64_t fail_from) : bytes_(std::move(bytes)), fail_from_(fail_from) {}
  std::uint64_t size() const override { return bytes_.size(); }
  tl::expected<void, std::error_code> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Any read reaching past fail_from fails with EIO, and all other reads go to a MemorySource
    // over the same bytes.
    if (offset + out.size() > fail_from_) return tl::unexpected(std::error_code(EIO, std::system_category()));
    return MemorySource(bytes_).read(offset, out);
  }

 private:
  Bytes bytes_;
  std::uint64_t fail_from_;
};

TEST(StillMetadataReader, ReadFailureInsideTheExifDataIsAnError) {
  TiffBuilder b;
  const auto ifd0 = b.ifd();
  // A string this long is stored outside its directory entry. With the last 8 bytes failing,
  // reading it fails, and the EIO must come back as the error instead of a dropped field.
  b.ascii(ifd0, 0x10F, "A maker name long enough to lie outside its entry");
  const Bytes bytes = b.build();
  FailingSource source(bytes, bytes.size() - 8);
  auto read = read_still_metadata(source);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), std::error_code(EIO, std::system_category()));
}

}  // namespace
}  // namespace lumivane::media
