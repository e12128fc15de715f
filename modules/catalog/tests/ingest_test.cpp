/*
 * Tests folder and file-list ingestion into the catalog database by driving ingest_folder and
 * ingest_files with a fake media prober and a fake still reader, so the test decides what probing
 * returns and can count the calls. The IngestTest fixture runs each folder ingest and checks the
 * report's counting invariants. It then reads indexed paths and ingest_runs rows back from db_.
 * Cases cover folders the walk prunes, symlinks, FIFOs, unlistable folders, a cap on open
 * directory handles, cancellation, re-ingest of unchanged files, catalog naming, suspect and
 * failed files, refused paths, probe counters and the JSON report layout.
 */
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/folder_walk.h"
#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/catalog/ingest.h"
#include "lumivane/core/content_hash.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;
using testing::CatalogTest;
using testing::LogCapture;
using testing::TempDir;
using testing::write_file;

// 24 bytes in all: two leading marker bytes, 20 filler bytes and two trailing bytes; the damage
// test keeps only its first 15 bytes, which drops the trailing pair.
const std::string kJpeg = std::string("\xFF\xD8", 2) + std::string(20, 'x') + std::string("\xFF\xD9", 2);
// 32 bytes in all: an 8-byte signature, 16 filler bytes, the text IEND and 4 more bytes.
const std::string kPng =
    std::string("\x89PNG\r\n\x1A\n", 8) + std::string(16, 'p') + "IEND" + std::string(4, 'c');

// A prober and a still reader whose answers a test chooses; both count their calls.
class FakeProber final : public core::MediaProber {
 public:
  // When false, probe returns a MediaToolchain error instead of metadata.
  bool succeed = true;
  // Mutable because probe is const, and atomic because the FIFO test runs the ingest on a
  // std::async thread.
  mutable std::atomic<int> calls{0};
  // A default-constructed status; nothing here inspects it.
  core::ToolchainStatus toolchain_status() const override { return {}; }
  tl::expected<core::MediaMetadata, core::IpcError> probe(const fs::path&) const override {
    ++calls;
    if (!succeed)
      return tl::unexpected(core::command_error(core::IpcErrorCode::MediaToolchain, "ffprobe exploded"));
    // A fixed answer, so every successful probe yields the same metadata.
    core::MediaMetadata metadata;
    metadata.container = "mov";
    metadata.duration_seconds = 2.5;
    return metadata;
  }
};

// Builds still readers that share one call counter; answer defaults to an empty StillMetadata so
// reads succeed, and setting it to nullopt makes every read fail.
struct FakeStillReader {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::optional<core::StillMetadata> answer = core::StillMetadata{};
  StillMetadataReader reader() const {
    return
        [calls = calls, answer = answer](const fs::path&) -> tl::expected<core::StillMetadata, std::string> {
          ++*calls;
          if (!answer) return tl::unexpected(std::string("still metadata unreadable"));
          return *answer;
        };
  }
};

// The counting rules every report must keep.
void expect_invariants(const IngestReport& report) {
  // Greater-or-equal because failed files are scanned but fall in none of these three counts; for
  // example scanned 3, added 1, failed 2 keeps it.
  EXPECT_GE(report.scanned, report.added + report.unchanged + report.skippedNonMedia);
  // An attempted probe must end as either succeeded or failed.
  EXPECT_EQ(report.probeAttempted, report.probeSucceeded + report.probeFailed);
  // A suspect file is still added, so suspect can't exceed added.
  EXPECT_LE(report.suspect, report.added);
}

class IngestTest : public CatalogTest {
 protected:
  // Runs a folder ingest against the fixture's database, fake prober and still reader. On error it
  // records a failure with the error text and returns an all-zero report so the test can go on;
  // otherwise it checks the invariants first.
  IngestReport ingest(const fs::path& folder, IngestOptions options = ingest_options_default()) {
    auto report = ingest_folder(db_, folder, options, prober_, stills_.reader());
    EXPECT_TRUE(report) << (report ? "" : catalog_error_text(report.error()));
    if (!report) return {};
    expect_invariants(*report);
    return *report;
  }

  std::set<std::string> indexed_paths() {
    // Reads every source_path; a set makes the comparison independent of row order.
    auto rows =
        db_.query_all("SELECT source_path FROM assets", [](const SqliteRow& row) { return row.text(0); });
    EXPECT_TRUE(rows);
    return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
  }

  // Counts recorded runs; the tests below expect one row per folder ingest, and none for refused
  // paths or file-list ingests.
  std::int64_t run_rows() { return testing::scalar(db_, "SELECT COUNT(*) FROM ingest_runs"); }

  // The fixture's scratch folder that most tests fill and ingest.
  TempDir media_;
  FakeProber prober_;
  FakeStillReader stills_;
};

// ---- folder walk
// --------------------------------------------------------------------------------------------

struct PruneCase {
  const char* file;  // relative to the chosen folder
  // Whether the walk should both scan and index this file.
  bool indexed;
};

class PruneRules : public IngestTest, public ::testing::WithParamInterface<PruneCase> {};

// Each case writes one 24-byte file and expects it to be both indexed and scanned, or neither, so
// a pruned folder's files never reach the scan count.
TEST_P(PruneRules, FoldersToolsWriteAreSkippedButFilesNeverByName) {
  const fs::path file = media_.path() / GetParam().file;
  write_file(file, kJpeg);
  const IngestReport report = ingest(media_.path());
  EXPECT_EQ(indexed_paths().count(file.string()), GetParam().indexed ? 1U : 0U);
  EXPECT_EQ(report.scanned, GetParam().indexed ? 1U : 0U);
}

// Folders named exports, proxies, thumbnails, temporary or .cache are pruned at any depth, as
// day1/exports/deep shows. The match is on the whole, case-sensitive folder name, so Exports and
// exportsx are walked, and file names such as exports.jpg or .hidden.jpg are never pruned.
INSTANTIATE_TEST_SUITE_P(
    Walk, PruneRules,
    ::testing::Values(PruneCase{"exports/a.jpg", false}, PruneCase{"proxies/a.jpg", false},
                      PruneCase{"thumbnails/a.jpg", false}, PruneCase{"temporary/a.jpg", false},
                      PruneCase{".cache/a.jpg", false}, PruneCase{"day1/exports/deep/a.jpg", false},
                      PruneCase{"Exports/a.jpg", true}, PruneCase{"exports.jpg", true},
                      PruneCase{".hidden.jpg", true}, PruneCase{"day1/day2/day3/a.jpg", true},
                      PruneCase{"exportsx/a.jpg", true}));

// Pruning applies only below the chosen folder; each name is a separate folder, so each run adds
// just its one file.
TEST_F(IngestTest, ChosenFolderIsWalkedWhateverItsName) {
  for (const char* name : {"exports", ".cache", "proxies"}) {
    const fs::path chosen = media_.path() / name;
    write_file(chosen / "a.jpg", kJpeg);
    EXPECT_EQ(ingest(chosen).added, 1U) << name;
  }
}

TEST_F(IngestTest, NonRecursiveSeesOnlyTheFolderItself) {
  write_file(media_.path() / "top.jpg", kJpeg);
  write_file(media_.path() / "sub" / "below.jpg", kJpeg);
  IngestOptions options = ingest_options_default();
  // With recursion off, sub/below.jpg is neither scanned nor indexed.
  options.recursive = false;
  const IngestReport report = ingest(media_.path(), options);
  EXPECT_EQ(report.scanned, 1U);
  EXPECT_EQ(indexed_paths(), std::set<std::string>{(media_.path() / "top.jpg").string()});
}

TEST_F(IngestTest, LinksAreNeitherEnteredNorIndexedButTheChosenFolderMayBeOne) {
  TempDir elsewhere;
  write_file(elsewhere.path() / "outside.jpg", kJpeg);
  write_file(media_.path() / "real.jpg", kJpeg);
  // A link to a folder and a link to a file both sit inside media_ and point at elsewhere.
  fs::create_directory_symlink(elsewhere.path(), media_.path() / "linked-folder");
  fs::create_symlink(elsewhere.path() / "outside.jpg", media_.path() / "linked.jpg");

  const IngestReport report = ingest(media_.path());
  // Only real.jpg is scanned: neither link is counted, not even as a failure.
  EXPECT_EQ(report.scanned, 1U);
  EXPECT_EQ(report.failed, 0U);
  EXPECT_EQ(indexed_paths(), std::set<std::string>{(media_.path() / "real.jpg").string()});

  // The chosen folder itself may be reached through a link; the walk enters it and adds its one
  // real file.
  const fs::path via_link = elsewhere.path() / "to-media";
  fs::create_directory_symlink(media_.path(), via_link);
  EXPECT_EQ(ingest(via_link).added, 1U);
}

TEST_F(IngestTest, FifoDeviceLikeEntriesNeverHoldTheIngest) {
  write_file(media_.path() / "a.jpg", kJpeg);
  // Opening a FIFO for reading waits for a writer, so these entries would stall any ingest that
  // opens them; their media extensions mean a name check alone would let them through.
  ASSERT_EQ(::mkfifo((media_.path() / "x.mp4").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((media_.path() / "y.jpg").c_str(), 0600), 0);

  // Runs on another thread so the test can wait with a 10-second limit.
  auto folder = std::async(std::launch::async, [&] {
    return ingest_folder(db_, media_.path(), ingest_options_default(), prober_, stills_.reader());
  });
  ASSERT_EQ(folder.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "ingest hung on a FIFO";
  auto report = folder.get();
  ASSERT_TRUE(report);
  // FIFOs met by the walk are neither scanned nor counted as failures.
  EXPECT_EQ(report->scanned, 1U);
  EXPECT_EQ(report->added, 1U);
  EXPECT_EQ(report->failed, 0U);

  // A FIFO handed over by name is refused without being opened.
  const auto catalog = *report->catalogId;
  const std::vector<fs::path> files{media_.path() / "x.mp4", media_.path() / "y.jpg"};
  auto chosen = std::async(std::launch::async, [&] {
    return ingest_files(db_, catalog, files, ingest_options_default(), prober_, stills_.reader());
  });
  ASSERT_EQ(chosen.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "ingest hung on a FIFO";
  auto listed = chosen.get();
  ASSERT_TRUE(listed);
  // Named explicitly, each FIFO is counted as failed.
  EXPECT_EQ(listed->failed, 2U);
  // Called on the test thread, so this too must return on a FIFO; it reports the FIFO as not
  // suspect.
  EXPECT_FALSE(is_suspect_image(media_.path() / "y.jpg", "jpg"));
}

// Builds a chain d0 to d15 with three files in each (48), plus one file in a second folder under
// d0, 49 files in all, then walks with a cap of four open handles.
TEST(FolderWalk, DeepTreesKeepAtMostTheHandleLimitOpen) {
  TempDir tree;
  fs::path folder = tree.path();
  std::set<std::string> expected;
  for (int depth = 0; depth < 16; ++depth) {
    folder /= "d" + std::to_string(depth);
    for (int i = 0; i < 3; ++i) {
      const fs::path file = folder / ("f" + std::to_string(i) + ".jpg");
      write_file(file, "x");
      expected.insert(file.string());
    }
  }
  // Checks that d0's remaining entries are still visited after the walk has gone far deeper than
  // four folders.
  write_file(tree.path() / "d0" / "zz-sibling" / "s.jpg", "x");
  expected.insert((tree.path() / "d0" / "zz-sibling" / "s.jpg").string());

  FolderWalk walk(tree.path(), true, 4);
  std::set<std::string> seen;
  while (auto entry = walk.next()) {
    // Checked after every entry, not only at the end, so even a brief excess fails.
    EXPECT_LE(walk.open_handles(), 4U);
    // Any error entry stops the test and prints its message.
    ASSERT_NE(entry->type, WalkEntry::Type::Error) << entry->error;
    if (entry->type == WalkEntry::Type::File) seen.insert(entry->path.string());
  }
  EXPECT_EQ(seen, expected);
}

TEST(FolderWalk, UnlistableFolderIsReportedAndTheRestIsWalked) {
  TempDir tree;
  // Lets others read and search the temporary folder, so a child running as another user can reach
  // it.
  fs::permissions(tree.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  write_file(tree.path() / "locked" / "a.jpg", "x");
  write_file(tree.path() / "open" / "b.jpg", "x");
  // With no permissions, locked can't be listed, so its a.jpg must not be counted.
  fs::permissions(tree.path() / "locked", fs::perms::none);

  // errors * 10 + files, small enough for an exit status.
  const auto walk = [&](const fs::path& start) {
    FolderWalk walker(start, true);
    int errors = 0;
    int files = 0;
    while (auto entry = walker.next()) {
      if (entry->type == WalkEntry::Type::Error) ++errors;
      if (entry->type == WalkEntry::Type::File) ++files;
    }
    // For example one error and one file give 11.
    return errors * 10 + files;
  };
  const auto walk_as_user = [&](const fs::path& start) {
    // Permissions stop a non-root user, so the walk runs in this process.
    if (::geteuid() != 0) return walk(start);
    // Permissions do not stop root: walk as nobody in a child process.
    const pid_t child = ::fork();
    if (child == 0) {
      // Exit status 99 marks a failed switch of user, which fails the expectation instead of
      // passing as a count.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::_exit(walk(start));
    }
    int status = 0;
    // A failed fork, a failed wait or an abnormal exit gives -1, which also fails the expectation.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(walk_as_user(tree.path()), 11) << "one unlistable folder, one file";
  EXPECT_EQ(walk_as_user(tree.path() / "locked"), 10) << "an unlistable starting folder is one error";
  // Restores access so the temporary folder can be removed.
  fs::permissions(tree.path() / "locked", fs::perms::owner_all);
}

TEST_F(IngestTest, UnlistableFoldersAreCountedAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  write_file(media_.path() / "locked" / "a.jpg", kJpeg);
  write_file(media_.path() / "open" / "b.jpg", kJpeg);
  fs::permissions(media_.path() / "locked", fs::perms::none);
  const IngestReport report = ingest(media_.path());
  // Access is restored straight after the ingest, before the expectations, so cleanup works
  // whatever they find.
  fs::permissions(media_.path() / "locked", fs::perms::owner_all);
  // The unlistable folder counts as one failure, while open/b.jpg is still added.
  EXPECT_EQ(report.failed, 1U);
  EXPECT_EQ(report.added, 1U);
}

// ---- runs, cancellation, reports
// ---------------------------------------------------------------------------

TEST_F(IngestTest, CancelledBeforeTheFirstFileStillStampsAndRecordsTheRun) {
  write_file(media_.path() / "a.jpg", kJpeg);
  IngestOptions options = ingest_options_default();
  // Cancelled before the ingest starts, so no file is processed.
  auto cancel = std::make_shared<core::CancelSource>();
  options.cancel = core::CancelToken(cancel);
  cancel->cancel_running();
  const IngestReport report = ingest(media_.path(), options);

  // Every counter is expected to be zero; catalogId and elapsedMs are copied from the actual
  // report because they aren't known in advance.
  IngestReport zero;
  zero.catalogId = report.catalogId;
  zero.cancelled = true;
  zero.elapsedMs = report.elapsedMs;
  EXPECT_EQ(report, zero);
  EXPECT_TRUE(indexed_paths().empty());
  // Even a cancelled run stamps the catalog's last_indexed_at.
  EXPECT_TRUE(testing::scalar_text(db_, "SELECT last_indexed_at FROM catalogs").has_value());
  // It also writes one ingest_runs row whose counters add up to zero.
  EXPECT_EQ(testing::scalar(
                db_, "SELECT scanned + added + unchanged + skipped_non_media + failed FROM ingest_runs"),
            0);
  EXPECT_EQ(run_rows(), 1);
}

TEST_F(IngestTest, UnchangedReingestAddsNothingAndWritesOneMoreRun) {
  write_file(media_.path() / "a.jpg", kJpeg);
  write_file(media_.path() / "b.png", kPng);
  write_file(media_.path() / "clip.mov", "not really a movie");
  write_file(media_.path() / "notes.txt", "hello");
  IngestOptions options = ingest_options_default();
  // Media probing is on, so the first run probes the two stills and the mov: 3 attempts.
  options.probe_media = true;

  const IngestReport first = ingest(media_.path(), options);
  // The jpg, png and mov are added; notes.txt is skipped as non-media.
  EXPECT_EQ(first.added, 3U);
  EXPECT_EQ(first.skippedNonMedia, 1U);
  EXPECT_EQ(first.probeAttempted, 3U);
  const auto first_stamp = testing::scalar_text(db_, "SELECT last_indexed_at FROM catalogs");
  const auto first_indexed = testing::scalar_text(db_, "SELECT group_concat(indexed_at) FROM assets");

  // The same folder again maps to the same catalog; each media file is unchanged and not probed
  // again, and notes.txt is still scanned, giving 4.
  const IngestReport second = ingest(media_.path(), options);
  EXPECT_EQ(second.catalogId, first.catalogId);
  EXPECT_EQ(second.added, 0U);
  EXPECT_EQ(second.unchanged, 3U);
  EXPECT_EQ(second.probeAttempted, 0U);
  EXPECT_EQ(second.scanned, 4U);
  // The catalog stamp moves with each run, while the assets' own indexed_at values stay as the
  // first run wrote them.
  EXPECT_NE(testing::scalar_text(db_, "SELECT last_indexed_at FROM catalogs"), first_stamp);
  EXPECT_EQ(testing::scalar_text(db_, "SELECT group_concat(indexed_at) FROM assets"), first_indexed);
  EXPECT_EQ(run_rows(), 2);
  EXPECT_EQ(testing::scalar(db_, "SELECT COUNT(*) FROM catalogs"), 1);
  // The second run's row is found by its counts; session_id stays NULL for these ingests.
  EXPECT_EQ(testing::scalar(db_,
                            "SELECT COUNT(*) FROM ingest_runs WHERE unchanged = 3 AND added = 0 "
                            "AND session_id IS NULL AND app_version = '0.1.1'"),
            1);
}

TEST_F(IngestTest, CatalogueIsNamedAfterTheFolderUnlessNamed) {
  // By default the name is the folder's last component, and root_path is the full folder path.
  const fs::path folder = media_.path() / "Boda Ana";
  write_file(folder / "a.jpg", kJpeg);
  ingest(folder);
  EXPECT_EQ(testing::scalar_text(db_, "SELECT name FROM catalogs"), "Boda Ana");
  EXPECT_EQ(testing::scalar_text(db_, "SELECT root_path FROM catalogs"), folder.string());

  const fs::path other = media_.path() / "other";
  write_file(other / "a.jpg", kJpeg);
  IngestOptions options = ingest_options_default();
  // An explicit name overrides the folder name.
  options.name = "Mi tarjeta";
  const IngestReport report = ingest(other, options);
  // identifier_text renders the catalog id for a quoted SQL literal.
  EXPECT_EQ(testing::scalar_text(db_, "SELECT name FROM catalogs WHERE id = '" +
                                          core::identifier_text(*report.catalogId) + "'"),
            "Mi tarjeta");
}

TEST_F(IngestTest, GivenCatalogueIsUsedInsteadOfTheFolders) {
  const std::string project = add_catalog("lumivane-proyecto://x");
  write_file(media_.path() / "a.jpg", kJpeg);
  IngestOptions options = ingest_options_default();
  // catalog_id picks an existing catalog, so the folder creates none and the count stays at the
  // one from add_catalog.
  options.catalog_id = *core::parse_identifier(project);
  const IngestReport report = ingest(media_.path(), options);
  EXPECT_EQ(core::identifier_text(*report.catalogId), project);
  EXPECT_EQ(testing::scalar(db_, "SELECT COUNT(*) FROM catalogs"), 1);
}

TEST_F(IngestTest, DamageAndCompanionFilesAreCountedNotRefused) {
  // .DS_Store is the one file skipped as non-media.
  write_file(media_.path() / ".DS_Store", "bplist");
  // 4096 zero bytes under a media name with an upper-case extension: added, but suspect.
  write_file(media_.path() / "._IMG_0001.JPG", std::string(4096, '\0'));
  // The first 15 of kJpeg's 24 bytes, without its ending: added, but suspect; only fine.jpg is
  // added without suspicion.
  write_file(media_.path() / "cut.jpg", kJpeg.substr(0, 15));
  write_file(media_.path() / "fine.jpg", kJpeg);
  const IngestReport report = ingest(media_.path());
  EXPECT_EQ(report.scanned, 4U);
  EXPECT_EQ(report.skippedNonMedia, 1U);
  EXPECT_EQ(report.added, 3U);
  EXPECT_EQ(report.suspect, 2U);
}

TEST_F(IngestTest, FailedFilesAreCountedWithAWarningAndTheRestGoesOn) {
  LogCapture log;
  write_file(media_.path() / "good.jpg", kJpeg);
  // Not valid UTF-8: a lossy text could share one row with another file and could never be opened again.
  write_file(media_.path() / std::string("bad\xFF.jpg"), kJpeg);
  // A second, different invalid name; each fails on its own and logs its own warning.
  write_file(media_.path() / std::string("bad\xFE.jpg"), kJpeg);
  const IngestReport report = ingest(media_.path());
  EXPECT_EQ(report.scanned, 3U);
  EXPECT_EQ(report.added, 1U);
  EXPECT_EQ(report.failed, 2U);
  EXPECT_EQ(indexed_paths(), std::set<std::string>{(media_.path() / "good.jpg").string()});
  // One warning per failed file.
  EXPECT_EQ(log.lines_containing("failed to index file").size(), 2U);
}

TEST_F(IngestTest, PathThatIsNotAFolderWritesNothing) {
  write_file(media_.path() / "a.jpg", kJpeg);
  write_file(media_.path() / "sub" / "b.jpg", kJpeg);
  // A NUL would cut the C string at a real folder.
  const fs::path cut = media_.path().string() + std::string("/sub\0/sub", 9);
  // A regular file, a missing path and the NUL-cut path are each refused with NotADirectory, which
  // carries the path as given.
  for (const fs::path& path : {media_.path() / "a.jpg", media_.path() / "missing", cut}) {
    auto report = ingest_folder(db_, path, ingest_options_default(), prober_, stills_.reader());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), CatalogError(NotADirectory{path.string()}));
  }
  // Refused paths leave no catalog and no run row.
  EXPECT_EQ(testing::scalar(db_, "SELECT COUNT(*) FROM catalogs"), 0);
  EXPECT_EQ(run_rows(), 0);
}

TEST_F(IngestTest, ProbeCountersFollowTheSwitches) {
  for (const char* name : {"a.jpg", "b.jpg", "c.nef", "clip.mp4"}) write_file(media_.path() / name, kJpeg);
  const IngestReport report = ingest(media_.path());  // probe_media off, probe_stills on
  // The three stills (two jpg and the nef) each go through the still reader; clip.mp4 isn't
  // probed, so the prober is never called.
  EXPECT_EQ(report.probeAttempted, 3U);
  EXPECT_EQ(report.probeSucceeded, 3U);
  EXPECT_EQ(prober_.calls.load(), 0);
  // The empty still answers and the skipped media probe leave both columns NULL for every asset.
  EXPECT_EQ(
      testing::scalar(db_, "SELECT COUNT(*) FROM assets WHERE metadata IS NOT NULL OR still IS NOT NULL"), 0);
}

TEST_F(IngestTest, ChosenFilesCountNoProbesAndRecordNoRun) {
  write_file(media_.path() / "a.jpg", kJpeg);
  write_file(media_.path() / "clip.mp4", "movie");
  write_file(media_.path() / "notes.txt", "text");
  const std::string catalog = add_catalog("lumivane-proyecto://p");
  IngestOptions options = ingest_options_default();
  options.probe_media = true;
  // Four chosen paths: two media files, one non-media file and one that doesn't exist.
  const std::vector<fs::path> files{media_.path() / "a.jpg", media_.path() / "clip.mp4",
                                    media_.path() / "notes.txt", media_.path() / "missing.jpg"};
  auto report =
      ingest_files(db_, *core::parse_identifier(catalog), files, options, prober_, stills_.reader());
  ASSERT_TRUE(report);
  expect_invariants(*report);
  EXPECT_EQ(report->scanned, 4U);
  // a.jpg and clip.mp4 are added, notes.txt is skipped and missing.jpg fails.
  EXPECT_EQ(report->added, 2U);
  EXPECT_EQ(report->skippedNonMedia, 1U);
  EXPECT_EQ(report->failed, 1U);
  // File-list ingests keep every probe counter at zero even though the prober ran once, for
  // clip.mp4.
  EXPECT_EQ(report->probeAttempted + report->probeSucceeded + report->probeFailed, 0U);
  EXPECT_EQ(prober_.calls.load(), 1);
  // No run row is written, yet the catalog is still stamped.
  EXPECT_EQ(run_rows(), 0);
  EXPECT_TRUE(testing::scalar_text(db_, "SELECT last_indexed_at FROM catalogs").has_value());
}

TEST(IngestReportJson, KeysInOrderAndNullCatalogue) {
  IngestReport report;
  report.scanned = 4;
  report.cancelled = true;
  // Keys come out in a fixed order, and an unset catalogId is written as null.
  EXPECT_EQ(
      write_ingest_report(report).dump(),
      R"({"catalogId":null,"scanned":4,"added":0,"unchanged":0,"skippedNonMedia":0,"failed":0,)"
      R"("probeAttempted":0,"probeSucceeded":0,"probeFailed":0,"suspect":0,"cancelled":true,"elapsedMs":0})");
  // A set catalogId is written back as its identifier text.
  report.catalogId = *core::parse_identifier("6f1c2a52-8f4e-4c8a-9a53-0b6f0d9a1e11");
  EXPECT_EQ(write_ingest_report(report)["catalogId"], "6f1c2a52-8f4e-4c8a-9a53-0b6f0d9a1e11");
}

}  // namespace
}  // namespace lumivane::catalog
