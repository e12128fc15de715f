/*
 * Tests index_file, which records one file in the catalog's assets table, and is_suspect_image,
 * which judges whether an image looks damaged. The IndexFileTest fixture registers a catalog,
 * calls index_file on real files in a temporary folder with a FakeProber whose success can be
 * switched, and reads columns back by source path. Several tests change a file's modification time
 * between calls, because an unchanged time lets index_file report the file unchanged without
 * rewriting its row. The parameterised DamageTest feeds byte layouts straight to is_suspect_image.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lumivane/catalog/ingest.h"
#include "lumivane/core/content_hash.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;
using core::AssetKind;
using testing::CatalogTest;
using testing::LogCapture;
using testing::TempDir;
using testing::write_file;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Sets access and modification time to the same instant, to the nanosecond. A failing call aborts
// only this helper and records the failure against the test.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanos = 0) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanos},
                                    {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// probe ignores the path. succeed switches between a MediaToolchain error and fixed metadata,
// whose container and single audio stream reappear in the stored JSON.
class FakeProber final : public core::MediaProber {
 public:
  bool succeed = true;
  core::ToolchainStatus toolchain_status() const override { return {}; }
  tl::expected<core::MediaMetadata, core::IpcError> probe(const fs::path&) const override {
    if (!succeed)
      return tl::unexpected(core::command_error(core::IpcErrorCode::MediaToolchain, "ffprobe exploded"));
    core::MediaMetadata metadata;
    metadata.container = "mov,mp4";
    metadata.audio_stream_count = 1;
    return metadata;
  }
};

class IndexFileTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    catalog_text_ = add_catalog("/cards/a");
    catalog_ = *core::parse_identifier(catalog_text_);
  }

  // Probing is off by default and the still reader is the unavailable one, so a plain call records
  // the file with no metadata attempt.
  CatalogResult<IndexOutcome> index(const fs::path& path, AssetKind kind, bool probe_media = false,
                                    bool probe_stills = false,
                                    const StillMetadataReader& reader = unavailable_still_metadata_reader()) {
    return index_file(db_, catalog_, path, kind, probe_media, probe_stills, prober_, reader);
  }

  // Looks the row up by pasting source_path into the SQL text, so paths used here must not contain
  // a single quote.
  std::optional<std::string> column(const std::string& name, const fs::path& path) {
    return testing::scalar_text(
        db_, "SELECT " + name + " FROM assets WHERE source_path = '" + path.string() + "'");
  }

  TempDir media_;
  FakeProber prober_;
  std::string catalog_text_;
  core::Identifier catalog_;
};

TEST_F(IndexFileTest, UnchangedFileIsNotReadAgainAndATouchedOneKeepsItsId) {
  const fs::path file = media_.path() / "IMG_0001.JPG";
  // Twelve bytes opening FF D8 and ending FF D9 pass the damage check, as the twelve.jpg case
  // below shows, so the first outcome is not suspect.
  write_file(file, bytes({0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xD9}));
  set_mtime(file, 1700000000, 250000000);

  auto first = index(file, AssetKind::Image);
  ASSERT_TRUE(first) << catalog_error_text(first.error());
  EXPECT_EQ(*first, (IndexOutcome{false, false, ProbeOutcome::NotAttempted}));
  // The 250000000 nanoseconds appear as .250 in the stored time.
  EXPECT_EQ(column("modified_at", file), "2023-11-14T22:13:20.250+00:00");
  EXPECT_EQ(column("file_name", file), "IMG_0001.JPG");
  EXPECT_EQ(column("kind", file), "IMAGE");
  EXPECT_EQ(column("content_hash", file), core::content_hash_text(*core::hash_file(file)));
  const auto id = column("id", file);
  const auto indexed_at = column("indexed_at", file);

  // With the same modification time the file is reported unchanged, and indexed_at keeps its
  // value, showing the row is not rewritten.
  auto again = index(file, AssetKind::Image);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->unchanged);
  EXPECT_EQ(column("indexed_at", file), indexed_at);

  set_mtime(file, 1700000001);  // same bytes, new time: hashed and written again
  auto touched = index(file, AssetKind::Image);
  ASSERT_TRUE(touched);
  EXPECT_FALSE(touched->unchanged);
  // Hashing again keeps the row's id and updates it in place, leaving a single row.
  EXPECT_EQ(column("id", file), id);
  EXPECT_EQ(testing::scalar(db_, "SELECT COUNT(*) FROM assets"), 1);
}

TEST_F(IndexFileTest, StoredRowWithoutTimeIsNeverUnchanged) {
  const fs::path file = media_.path() / "a.png";
  write_file(file, "12345678901234");
  ASSERT_TRUE(index(file, AssetKind::Image));
  // With the stored time cleared there is nothing to compare the file's time against, so the file
  // is processed again.
  testing::exec(db_, "UPDATE assets SET modified_at = NULL");
  auto again = index(file, AssetKind::Image);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->unchanged);
}

TEST_F(IndexFileTest, CorruptStoredRowsFailEvenWhenTheFileIsUnchanged) {
  const fs::path file = media_.path() / "a.jpg";
  write_file(file, "abc");
  ASSERT_TRUE(index(file, AssetKind::Image));
  struct Case {
    const char* sql;
    core::CoreErrorKind kind;
  };
  // The updates accumulate: the second case runs with the hash still corrupt, so an invalid
  // identifier is reported ahead of an invalid hash. In both cases the stored row is checked even
  // though the file itself has not changed.
  for (const Case& c :
       {Case{"UPDATE assets SET content_hash = 'abc'", core::CoreErrorKind::InvalidContentHash},
        Case{"UPDATE assets SET id = 'not-a-uuid'", core::CoreErrorKind::InvalidIdentifier}}) {
    testing::exec(db_, c.sql);
    auto result = index(file, AssetKind::Image);
    ASSERT_FALSE(result) << c.sql;
    ASSERT_EQ(result.error().kind(), CatalogErrorKind::Domain) << c.sql;
    EXPECT_EQ(std::get<core::CoreError>(result.error().value).kind, c.kind) << c.sql;
  }
}

TEST_F(IndexFileTest, FilesThatCannotBeCataloguedFailWithIoAndWriteNothing) {
  const fs::path fifo = media_.path() / "x.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = media_.path() / "folder.jpg";
  fs::create_directory(folder);
  // The name holds a raw 0xE9 byte that is not a UTF-8 sequence; it is refused with an Io error
  // like a FIFO, a folder or a missing path.
  const fs::path lossy = media_.path() / std::string("caf\xE9.jpg");
  write_file(lossy, "abc");

  for (const fs::path& path : {media_.path() / "gone.jpg", fifo, folder, lossy}) {
    auto result = index(path, AssetKind::Image);
    ASSERT_FALSE(result) << path;
    ASSERT_EQ(result.error().kind(), CatalogErrorKind::Io) << path;
    // The error text must begin with "io error at" followed by the media folder, so it names the
    // failing path.
    EXPECT_EQ(catalog_error_text(result.error()).rfind("io error at " + media_.path().string(), 0), 0U)
        << catalog_error_text(result.error());
  }
  // All four failures leave the table empty.
  EXPECT_EQ(testing::scalar(db_, "SELECT COUNT(*) FROM assets"), 0);
}

TEST_F(IndexFileTest, EmptyFileHashesToTheDigestOfNoBytes) {
  const fs::path file = media_.path() / "empty.jpg";
  write_file(file, "");
  auto result = index(file, AssetKind::Image);
  ASSERT_TRUE(result);
  // An empty .jpg is suspect, yet it is still catalogued with the hash of zero bytes.
  EXPECT_TRUE(result->suspect);
  EXPECT_EQ(column("content_hash", file), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST_F(IndexFileTest, MetadataFollowsTheSwitchesAndFailuresOnlyWarn) {
  LogCapture log;
  const fs::path video = media_.path() / "clip.mov";
  write_file(video, "movie");

  // probe_stills has no effect on a video: with probe_media off nothing is attempted, and metadata
  // stays NULL.
  auto off = index(video, AssetKind::Video, /*probe_media=*/false, /*probe_stills=*/true);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->probe, ProbeOutcome::NotAttempted);
  EXPECT_EQ(column("metadata", video), std::nullopt);

  // A new time forces a fresh pass; otherwise the unchanged shortcut would skip the probe.
  set_mtime(video, 1600000000);
  auto probed = index(video, AssetKind::Video, true);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->probe, ProbeOutcome::Succeeded);
  // Fields the prober left unset are written as JSON null.
  EXPECT_EQ(column("metadata", video),
            R"({"container":"mov,mp4","durationSeconds":null,"video":null,"audioStreamCount":1})");

  // A changed file whose probe fails loses the metadata it had.
  prober_.succeed = false;
  set_mtime(video, 1600000001);
  auto failed = index(video, AssetKind::Video, true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->probe, ProbeOutcome::Failed);
  EXPECT_EQ(column("metadata", video), std::nullopt);
  // The failed probe is logged once, and the index call itself still succeeds.
  EXPECT_EQ(log.lines_containing("probe failed; cataloguing without metadata").size(), 1U);

  const fs::path still = media_.path() / "a.nef";
  write_file(still, "raw");
  core::StillMetadata facts;
  facts.iso = 800;
  // Raw stills go through the reader passed in, and its facts land in the still column.
  auto with_facts =
      index(still, AssetKind::RawImage, false, true,
            [&](const fs::path&) -> tl::expected<core::StillMetadata, std::string> { return facts; });
  ASSERT_TRUE(with_facts);
  EXPECT_EQ(with_facts->probe, ProbeOutcome::Succeeded);
  EXPECT_NE(column("still", still)->find("\"iso\":800"), std::string::npos);

  set_mtime(still, 1600000000);
  auto empty = index(still, AssetKind::RawImage, false, true,
                     [](const fs::path&) -> tl::expected<core::StillMetadata, std::string> { return {}; });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->probe, ProbeOutcome::Succeeded);
  // A reader that succeeds with no facts counts as Succeeded but stores NULL.
  EXPECT_EQ(column("still", still), std::nullopt);

  set_mtime(still, 1600000001);
  // The default reader is unavailable, so the still probe fails and logs its own message while the
  // file is still catalogued.
  auto unreadable = index(still, AssetKind::RawImage, true, true);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->probe, ProbeOutcome::Failed);
  EXPECT_EQ(log.lines_containing("still probe failed; cataloguing without capture metadata").size(), 1U);
}

struct DamageCase {
  const char* name;
  std::string content;
  bool suspect;
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, OnlyJpegAndPngAreJudgedByTheirSignatureAndEndMarker) {
  TempDir dir;
  const fs::path file = dir.path() / GetParam().name;
  write_file(file, GetParam().content);
  // The extension is passed lower-cased and without its dot, so marker-at-edge.JPG is judged as
  // jpg.
  std::string ext = file.extension().string().substr(1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(is_suspect_image(file, ext), GetParam().suspect);
}

const std::string kPngSignature = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});

// A JPEG needs at least 12 bytes (11 is suspect), a leading FF D8, and an FF D9 ending within the
// last 64 bytes: 62 trailing bytes after the marker pass, 63 fail. A PNG needs kPngSignature and
// IEND, so a JPEG layout under a .png name is suspect. An empty jpg is suspect, while tif, webp
// and nef are not suspect here, even when empty.
INSTANTIATE_TEST_SUITE_P(
    Images, DamageTest,
    ::testing::Values(
        DamageCase{"eleven.jpg", bytes({0xFF, 0xD8}) + std::string(7, 'x') + bytes({0xFF, 0xD9}), true},
        DamageCase{"twelve.jpg", bytes({0xFF, 0xD8}) + std::string(8, 'x') + bytes({0xFF, 0xD9}), false},
        DamageCase{"trailing.jpeg",
                   bytes({0xFF, 0xD8}) + std::string(100, 'x') + bytes({0xFF, 0xD9}) + std::string(63, 'y'),
                   true},
        DamageCase{"marker-at-edge.JPG",
                   bytes({0xFF, 0xD8}) + std::string(100, 'x') + bytes({0xFF, 0xD9}) + std::string(62, 'y'),
                   false},
        DamageCase{"no-start.jpg", std::string(20, 'x') + bytes({0xFF, 0xD9}), true},
        DamageCase{"good.png", kPngSignature + std::string(200, 'd') + "IEND" + std::string(40, 'c'), false},
        DamageCase{"jpeg-inside.png",
                   bytes({0xFF, 0xD8}) + std::string(20, 'x') + "IEND" + bytes({0xFF, 0xD9}), true},
        DamageCase{"cut.png", kPngSignature + std::string(200, 'd'), true}, DamageCase{"empty.jpg", "", true},
        DamageCase{"scan.tif", "", false}, DamageCase{"a.webp", "x", false},
        DamageCase{"a.nef", "x", false}));

}  // namespace
}  // namespace lumivane::catalog
