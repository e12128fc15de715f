/*
 * Exercises the catalog's export helpers as plain functions: which session rows are kept, how
 * three counts become an export status and how stored status text is read back, how clashing names
 * get numbered, how folder containment is compared, and the exact manifest text. The ExportPhoto
 * fixture then copies real files from a temporary card folder into an output folder through
 * export_photo. Each case checks the outcome, the bytes that landed, that the source is untouched
 * and that no .part file is left behind. Disk-full behaviour is checked by running one disabled
 * test again on a tiny tmpfs.
 */
#include "lumivane/catalog/exporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/small_tmpfs.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Builds a row with only the verdict and score set; a recommended value of none leaves the score
// absent altogether rather than present with recommended false.
SessionAssetRow row_of(std::optional<core::Verdict> verdict, std::optional<bool> recommended) {
  SessionAssetRow row;
  row.verdict = verdict;
  if (recommended) {
    row.score = core::Score{};
    row.score->recommended = *recommended;
  }
  return row;
}

TEST(KeptForExport, AcceptedOrRecommendedWithoutVerdictAndNeverRejected) {
  using core::Verdict;
  struct Case {
    std::optional<Verdict> verdict;
    std::optional<bool> recommended;  // none: no score
    bool kept;
  };
  // Accepted is kept whatever the score, and Rejected never is, even when recommended. With
  // Undecided or no verdict the row is kept only when a score exists and recommends it, so having
  // no score counts as not recommended.
  const Case cases[] = {
      {Verdict::Accepted, std::nullopt, true},
      {Verdict::Accepted, false, true},
      {Verdict::Rejected, true, false},
      {Verdict::Rejected, std::nullopt, false},
      {Verdict::Undecided, true, true},
      {Verdict::Undecided, false, false},
      {std::nullopt, true, true},
      {std::nullopt, false, false},
      {std::nullopt, std::nullopt, false},
      {Verdict::Undecided, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The message prints -1 for an absent verdict or recommendation so a failing case can be told
    // apart.
    EXPECT_EQ(kept_for_export(row_of(c.verdict, c.recommended)), c.kept)
        << (c.verdict ? static_cast<int>(*c.verdict) : -1) << " " << (c.recommended ? *c.recommended : -1);
  }
}

TEST(ExportStatus, OutcomesAndStoredTexts) {
  // The third count decides. Zero gives Complete even when nothing was copied, as in 0, 3, 0. A
  // nonzero third count gives Partial when the first count is nonzero, and Failed when, as in 0,
  // 0, 2, the other two are zero.
  EXPECT_EQ(export_status_of(2, 1, 0), ExportStatus::Complete);
  EXPECT_EQ(export_status_of(0, 3, 0), ExportStatus::Complete);
  EXPECT_EQ(export_status_of(1, 0, 1), ExportStatus::Partial);
  EXPECT_EQ(export_status_of(0, 0, 2), ExportStatus::Failed);
  // Only the exact upper-case texts map to their status; anything else, including lower case and
  // an empty text, reads back as Partial rather than failing.
  for (auto [text, status] :
       std::vector<std::pair<std::string, ExportStatus>>{{"COMPLETE", ExportStatus::Complete},
                                                         {"FAILED", ExportStatus::Failed},
                                                         {"CANCELLED", ExportStatus::Cancelled},
                                                         {"PARTIAL", ExportStatus::Partial},
                                                         {"complete", ExportStatus::Partial},
                                                         {"", ExportStatus::Partial},
                                                         {"DONE", ExportStatus::Partial}}) {
    EXPECT_EQ(read_export_status(text), status) << text;
  }
}

TEST(NumberedName, NumberGoesBeforeTheLastExtension) {
  // The number goes before the last dot only, so a.b.jpg keeps a.b as the stem. A name with no
  // dot, or only a leading dot, gets the suffix at the end, and a trailing dot stays after the
  // number.
  EXPECT_EQ(numbered_name("IMG_0001.JPG", 2), "IMG_0001 (2).JPG");
  EXPECT_EQ(numbered_name("a.b.jpg", 3), "a.b (3).jpg");
  EXPECT_EQ(numbered_name("NAME", 2), "NAME (2)");
  EXPECT_EQ(numbered_name(".hidden", 2), ".hidden (2)");
  EXPECT_EQ(numbered_name("IMG.", 999), "IMG (999).");
}

TEST(SameOrInside, ComparesWholeComponents) {
  // Containment is by path component, so /fotos/boda-entrega is not inside /fotos/boda even though
  // it shares the prefix. A trailing slash on the outer path is ignored, and / contains /anything.
  EXPECT_TRUE(same_or_inside("/fotos/boda", "/fotos/boda"));
  EXPECT_TRUE(same_or_inside("/fotos/boda/entrega", "/fotos/boda"));
  EXPECT_TRUE(same_or_inside("/fotos/boda/entrega", "/fotos/boda/"));
  EXPECT_FALSE(same_or_inside("/fotos/boda-entrega", "/fotos/boda"));
  EXPECT_FALSE(same_or_inside("/fotos", "/fotos/boda"));
  EXPECT_TRUE(same_or_inside("/anything", "/"));
}

TEST(Manifest, GoldenText) {
  ExportRecord record;
  record.id = *core::parse_identifier("11111111-2222-4333-8444-555555555555");
  record.session_id = *core::parse_identifier("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
  record.status = ExportStatus::Partial;
  record.requested = 4;
  record.copied = 2;
  record.skipped = 1;
  record.failed = 1;
  record.bytes_written = 12345;
  record.started_at = "2026-05-01T10:20:30.250+00:00";
  record.finished_at = "2026-05-01T10:20:31+00:00";
  const std::vector<PhotoOutcome> photos = {
      {"IMG_0001.JPG", "IMG_0001.JPG", 10000, PhotoNote::None},
      {"IMG_0002.JPG", "IMG_0002 (2).JPG", 2345, PhotoNote::NameTaken},
      {"IMG_0003.JPG", std::nullopt, 0, PhotoNote::AlreadyThere},
      {"IMG_0004.JPG", std::nullopt, 0, PhotoNote::SourceMissing},
  };
  // The Fotos line shows the record's four counts. Photos with a written name print OK and that
  // name; the others print OMITIDA and the source name. Any note other than None adds its
  // explanation in parentheses. Both timestamps are printed verbatim, with or without
  // milliseconds.
  EXPECT_EQ(manifest_text(record, photos),
            "Lumivane \u2014 manifiesto de exportación\n"
            "====================================\n"
            "\n"
            "Sesión       aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\n"
            "Exportación  11111111-2222-4333-8444-555555555555\n"
            "Inicio       2026-05-01T10:20:30.250+00:00\n"
            "Fin          2026-05-01T10:20:31+00:00\n"
            "Estado       PARTIAL\n"
            "Fotos        4 solicitadas, 2 copiadas, 1 ya estaban, 1 con error\n"
            "Bytes        12345\n"
            "\n"
            "Se copiaron los originales. No se modificó nada en la carpeta de origen.\n"
            "\n"
            "  OK      IMG_0001.JPG\n"
            "  OK      IMG_0002 (2).JPG  (Había otro archivo con ese nombre; se guardó junto a él con otro "
            "nombre)\n"
            "  OMITIDA IMG_0003.JPG  (Ya estaba en el destino, idéntico byte a byte)\n"
            "  OMITIDA IMG_0004.JPG  (El original ya no está donde se importó)\n");
}

class ExportPhoto : public ::testing::Test {
 protected:
  // Writes the photo's bytes under card inside the temporary folder and returns a record pointing
  // at it, with byte_size taken from the content.
  AssetRecord asset(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / "card" / name;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    AssetRecord record;
    record.source_path = path.string();
    record.file_name = name;
    record.byte_size = bytes.size();
    return record;
  }
  // Creates the output folder on demand, so calling it after remove_all gives a fresh empty
  // folder.
  fs::path out() {
    fs::create_directories(dir_.path() / "out");
    return dir_.path() / "out";
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    // Sorted so that listings compare the same whatever the directory order.
    for (const auto& e : fs::directory_iterator(out())) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  TempDir dir_;
};

TEST_F(ExportPhoto, WhatIsAtTheNameDecidesTheOutcome) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const fs::path& out)> prepare;
    std::optional<std::string> written;
    PhotoNote note;
  };
  const std::string bytes = "the photo's bytes";
  // An identical regular file at the name, or at a numbered name further along, means the photo is
  // already exported, and nothing is written. Different bytes, even of the same size, push the
  // copy to the next free number. Dangling links, links to identical content, FIFOs and folders
  // all count as taken rather than as matches, so the copy goes to (2).
  const Case cases[] = {
      {"free name", "IMG_0001.JPG", [](const fs::path&) {}, "IMG_0001.JPG", PhotoNote::None},
      {"identical file", "IMG_0001.JPG", [&](const fs::path& o) { write_file(o / "IMG_0001.JPG", bytes); },
       std::nullopt, PhotoNote::AlreadyThere},
      {"same size, other bytes", "IMG_0001.JPG",
       [&](const fs::path& o) { write_file(o / "IMG_0001.JPG", std::string(bytes.size(), 'x')); },
       "IMG_0001 (2).JPG", PhotoNote::NameTaken},
      {"other file, and (2) taken too", "IMG_0001.JPG",
       [](const fs::path& o) {
         write_file(o / "IMG_0001.JPG", "other");
         write_file(o / "IMG_0001 (2).JPG", "other too");
       },
       "IMG_0001 (3).JPG", PhotoNote::NameTaken},
      {"identical under a numbered name", "IMG_0001.JPG",
       [&](const fs::path& o) {
         write_file(o / "IMG_0001.JPG", "other");
         write_file(o / "IMG_0001 (2).JPG", bytes);
       },
       std::nullopt, PhotoNote::AlreadyThere},
      {"no extension", "NAME", [](const fs::path& o) { write_file(o / "NAME", "other"); }, "NAME (2)",
       PhotoNote::NameTaken},
      {"dangling link", "IMG_0001.JPG",
       [](const fs::path& o) { fs::create_symlink(o / "nowhere", o / "IMG_0001.JPG"); }, "IMG_0001 (2).JPG",
       PhotoNote::NameTaken},
      {"link to an identical file", "IMG_0001.JPG",
       [&](const fs::path& o) {
         write_file(o / "elsewhere", bytes);
         fs::create_symlink(o / "elsewhere", o / "IMG_0001.JPG");
       },
       "IMG_0001 (2).JPG", PhotoNote::NameTaken},
      {"FIFO", "IMG_0001.JPG", [](const fs::path& o) { ::mkfifo((o / "IMG_0001.JPG").c_str(), 0644); },
       "IMG_0001 (2).JPG", PhotoNote::NameTaken},
      {"folder", "IMG_0001.JPG", [](const fs::path& o) { fs::create_directory(o / "IMG_0001.JPG"); },
       "IMG_0001 (2).JPG", PhotoNote::NameTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty output folder; out() recreates it in the next lines.
    fs::remove_all(dir_.path() / "out");
    const AssetRecord photo = asset(c.name, bytes);
    c.prepare(out());
    const PhotoOutcome outcome = export_photo(out(), photo);
    EXPECT_EQ(outcome.written_name, c.written);
    EXPECT_EQ(outcome.note, c.note);
    if (c.written) {
      EXPECT_EQ(outcome.bytes, bytes.size());
      EXPECT_EQ(read_file(out() / *c.written), bytes);
    }
    // No temporary .part name may survive a finished copy, and the source must still hold its
    // original bytes.
    for (const auto& name : names()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_EQ(read_file(photo.source_path), bytes);
  }
}

TEST_F(ExportPhoto, MissingSourceAndNoFreeNameWriteNothing) {
  AssetRecord gone = asset("gone.jpg", "x");
  fs::remove(gone.source_path);
  EXPECT_EQ(export_photo(out(), gone).note, PhotoNote::SourceMissing);

  AssetRecord folder = asset("folder.jpg", "x");
  fs::remove(folder.source_path);
  fs::create_directory(folder.source_path);
  // A folder where the source file was counts as missing, the same as no entry at all.
  EXPECT_EQ(export_photo(out(), folder).note, PhotoNote::SourceMissing);

  const AssetRecord crowded = asset("c.jpg", "mine");
  write_file(out() / "c.jpg", "other");
  // The base name plus numbers 2 through 999 fill all 999 candidates, so export_photo finds no
  // free name and reports CopyFailed without adding a 1000th entry.
  for (unsigned k = 2; k <= 999; ++k) write_file(out() / numbered_name("c.jpg", k), "other");
  const PhotoOutcome outcome = export_photo(out(), crowded);
  EXPECT_FALSE(outcome.written_name);
  EXPECT_EQ(outcome.note, PhotoNote::CopyFailed);
  EXPECT_EQ(names().size(), 999u);
}

// Disabled so that a normal run skips it; RealFullDiskLeavesOnlyWholeCopies runs it by name. When
// small_tmpfs gives no folder, the test is skipped.
TEST_F(ExportPhoto, DISABLED_InnerFullDisk) {
  auto folder = test_support::small_tmpfs();
  if (!folder) GTEST_SKIP();
  // 64 KiB of tmpfs: the first photos fit, a later one does not, and no partial copy is left.
  std::vector<PhotoOutcome> outcomes;
  // Six photos of 20000 bytes make 120000 bytes against 65536, so at least one must fail for lack
  // of space.
  for (int i = 0; i < 6; ++i) {
    outcomes.push_back(
        export_photo(*folder, asset("p" + std::to_string(i) + ".jpg", std::string(20000, 'a' + i))));
  }
  int written = 0;
  for (const auto& outcome : outcomes) {
    if (outcome.written_name) {
      ++written;
      EXPECT_EQ(fs::file_size(*folder / *outcome.written_name), 20000u);
    } else {
      EXPECT_EQ(outcome.note, PhotoNote::CopyFailed);
    }
  }
  // At least one copy must fit, but not all of them. The file count matching written shows that a
  // failed copy leaves nothing behind, not even a truncated file.
  EXPECT_GE(written, 1);
  EXPECT_LT(written, 6);
  int files = 0;
  for (const auto& e : fs::directory_iterator(*folder)) {
    ++files;
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
  }
  EXPECT_EQ(files, written);
}

TEST_F(ExportPhoto, RealFullDiskLeavesOnlyWholeCopies) {
  // Passes the mount folder, the size=64k option and the disabled test's name to
  // run_on_small_tmpfs; no result means user namespaces are refused, and the test is skipped.
  auto run =
      test_support::run_on_small_tmpfs(dir_.path() / "mnt", "size=64k", "ExportPhoto.DISABLED_InnerFullDisk");
  if (!run) GTEST_SKIP() << "user namespaces are refused here";
  EXPECT_EQ(run->status, 0) << run->output;
  // Both the exit status and gtest's summary line are checked, because a skip inside the inner
  // test would still exit 0 without printing one passed test.
  EXPECT_THAT(run->output, ::testing::HasSubstr("[  PASSED  ] 1 test")) << run->output;
}

}  // namespace
}  // namespace lumivane::catalog
