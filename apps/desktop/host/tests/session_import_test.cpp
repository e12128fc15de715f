#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"
#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using core::write_json;
using nlohmann::ordered_json;
using test_support::TempDir;
using test_support::write_file;
using testing::SessionFixture;

constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kTooMany =
    R"({"code":"INVALID_INPUT","message":"Elige entre 1 y 5000 archivos o carpetas."})";
const std::string kNothingFound =
    R"({"code":"INVALID_INPUT","message":"No encontré esos archivos en este equipo."})";

// A small JPEG-looking file; distinct names give distinct contents.
void photo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  write_file(path, "\xff\xd8\xff\xe0" + path.filename().string() + std::string(32, '\0') + "\xff\xd9");
}

class SessionImport : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    sql("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
        "app_version, owner_id) VALUES (?1, NULL, 'Boda Prueba', 'DRAFT', ?2, ?2, '1', '0.1.1', NULL)",
        {kSession, kStamp});
  }

  ordered_json import(const std::vector<std::string>& paths) {
    return value("session_import", {{"paths", paths}, {"sessionId", kSession}, {"probeMetadata", true}});
  }

  std::string status() { return scalar("SELECT status FROM sessions WHERE id = ?1", {kSession}); }

  TempDir cards_;
};

TEST_F(SessionImport, FoldersFilesAndMissingPathsAddUp) {
  const fs::path a = cards_.path() / "a";
  const fs::path b = cards_.path() / "b";
  photo(a / "1.jpg");
  photo(a / "sub/2.jpg");
  write_file(a / "notas.txt", "x");
  photo(b / "3.jpg");
  const fs::path loose = cards_.path() / "loose";
  photo(loose / "4.jpg");
  photo(loose / "5.png");
  write_file(loose / "6.wav", "RIFF");

  const ordered_json report =
      import({a.string(), (loose / "4.jpg").string(), b.string(), (loose / "5.png").string(),
              "/nonexistent/lumivane/x.jpg", (loose / "6.wav").string()});
  const std::string catalog = report["catalogId"].get<std::string>();
  // Two folder ingests (3 + 1 files, one not media) and three loose files; the missing path counts as failed.
  EXPECT_EQ(report["scanned"], 7);
  EXPECT_EQ(report["added"], 6);
  EXPECT_EQ(report["unchanged"], 0);
  EXPECT_EQ(report["skippedNonMedia"], 1);
  EXPECT_EQ(report["failed"], 1);
  EXPECT_EQ(report["cancelled"], false);
  std::vector<std::string> keys;
  for (const auto& [key, _] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"catalogId", "scanned", "added", "unchanged", "skippedNonMedia",
                                            "failed", "probeAttempted", "probeSucceeded", "probeFailed",
                                            "suspect", "cancelled", "elapsedMs"}));

  // The project's own catalogue, named after it, now linked; the project is ready for review.
  EXPECT_EQ(scalar("SELECT root_path FROM catalogs WHERE id = ?1", {catalog}),
            std::string("lumivane-proyecto://") + kSession);
  EXPECT_EQ(scalar("SELECT name FROM catalogs WHERE id = ?1", {catalog}), "Boda Prueba");
  EXPECT_EQ(scalar("SELECT catalog_id FROM sessions WHERE id = ?1", {kSession}), catalog);
  EXPECT_EQ(status(), "REVIEWING");
  // Files keep their own paths; the two folder runs are recorded against the project.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assets WHERE catalog_id = ?1 AND source_path = ?2",
                   {catalog, (a / "sub/2.jpg").string()}),
            "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ingest_runs WHERE session_id = ?1", {kSession}), "2");

  // A second import reuses the catalogue and finds everything unchanged.
  const ordered_json again = import({a.string(), (loose / "4.jpg").string()});
  EXPECT_EQ(again["catalogId"], catalog);
  EXPECT_EQ(again["unchanged"], 3);
  EXPECT_EQ(again["added"], 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM catalogs"), "1");
}

TEST_F(SessionImport, PathCountIsCheckedBeforeTheSession) {
  const std::vector<std::string> five_thousand(5000, "/nonexistent/lumivane");
  std::vector<std::string> too_many = five_thousand;
  too_many.push_back("/x");
  // An identifier that is not even a UUID: the count is refused first.
  EXPECT_EQ(
      rejection("session_import", {{"paths", too_many}, {"sessionId", "nope"}, {"probeMetadata", true}}),
      kTooMany);
  EXPECT_EQ(rejection("session_import",
                      {{"paths", ordered_json::array()}, {"sessionId", "nope"}, {"probeMetadata", true}}),
            kTooMany);
  EXPECT_EQ(status(), "DRAFT");
  // 5,000 paths pass the count (and are all missing here).
  EXPECT_EQ(rejection("session_import",
                      {{"paths", five_thousand}, {"sessionId", kSession}, {"probeMetadata", true}}),
            kNothingFound);
}

TEST_F(SessionImport, OnlyMissingOrRelativePathsLeaveTheProjectInReview) {
  photo(cards_.path() / "a/1.jpg");
  // A relative path would be read against the working folder: it counts as missing.
  const fs::path was = fs::current_path();
  fs::current_path(cards_.path());
  const std::string refused =
      rejection("session_import", {{"paths", {"a", "a/1.jpg", "/nonexistent/lumivane", "/dev/null"}},
                                   {"sessionId", kSession},
                                   {"probeMetadata", true}});
  fs::current_path(was);
  EXPECT_EQ(refused, kNothingFound);
  EXPECT_EQ(status(), "REVIEWING");
  // The project's catalogue was made before any path was looked at.
  EXPECT_NE(scalar("SELECT catalog_id FROM sessions WHERE id = ?1", {kSession}), "null");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assets"), "0");
}

TEST_F(SessionImport, RemovedPhotosComeBackWhenImportedAgain) {
  const fs::path folder = cards_.path() / "boda";
  photo(folder / "1.jpg");
  photo(folder / "sub/2.jpg");
  photo(cards_.path() / "boda-extra/3.jpg");
  const std::string catalog = import({folder.string(), (cards_.path() / "boda-extra").string()})["catalogId"];
  std::vector<std::string> ids;
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
    ids.push_back(scalar("SELECT id FROM assets WHERE file_name = ?1", {name}));
  }
  value("session_remove_assets", {{"sessionId", kSession}, {"assetIds", ids}});
  EXPECT_EQ(value("session_metrics", {{"sessionId", kSession}})["assets"], 0);

  // The folder typed with a trailing "/" brings back what lies inside it, not its sibling "boda-extra".
  const ordered_json report = import({folder.string() + "/"});
  EXPECT_EQ(report["unchanged"], 2);
  EXPECT_EQ(value("session_metrics", {{"sessionId", kSession}})["assets"], 2);
  import({(cards_.path() / "boda-extra/3.jpg").string()});
  EXPECT_EQ(value("session_metrics", {{"sessionId", kSession}})["assets"], 3);
  EXPECT_EQ(catalog, scalar("SELECT catalog_id FROM sessions WHERE id = ?1", {kSession}));
}

TEST_F(SessionImport, CancelStopsEachPartBeforeItsFirstFileAndStillRestores) {
  const fs::path folder = cards_.path() / "boda";
  photo(folder / "1.jpg");
  photo(cards_.path() / "otra/2.jpg");
  photo(cards_.path() / "3.jpg");
  import({folder.string()});
  const std::string id = scalar("SELECT id FROM assets WHERE file_name = '1.jpg'");
  value("session_remove_assets", {{"sessionId", kSession}, {"assetIds", {id}}});

  // Hold the catalogue while the import is queued, cancel, start an analysis, then let both run: the
  // analysis starting after the cancel neither erases it for the import nor is stopped by it.
  testing::PendingCall pending;
  testing::PendingCall analysis;
  {
    auto held = state_->catalog->lock();
    ASSERT_TRUE(dispatch_command(
        *state_, pending.make("session_import", {{"paths",
                                                  {folder.string(), (cards_.path() / "otra").string(),
                                                   (cards_.path() / "3.jpg").string()}},
                                                 {"sessionId", kSession},
                                                 {"probeMetadata", true}})));
    ASSERT_TRUE(dispatch_command(*state_, testing::PendingCall().make("task_cancel")));
    ASSERT_TRUE(dispatch_command(*state_, analysis.make("session_analyse", {{"sessionId", kSession}})));
  }
  ASSERT_TRUE(analysis.ready_within(std::chrono::seconds(10)));
  const auto analysed = analysis.answer.get();
  ASSERT_TRUE(analysed.resolved) << write_json(analysed.value);
  EXPECT_EQ(analysed.value["cancelled"], false);
  ASSERT_TRUE(pending.ready_within(std::chrono::seconds(10)));
  const auto answer = pending.answer.get();
  ASSERT_TRUE(answer.resolved) << write_json(answer.value);
  EXPECT_EQ(answer.value["cancelled"], true);
  EXPECT_EQ(answer.value["scanned"], 0);
  EXPECT_EQ(status(), "REVIEWING");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assets"), "1");
  // The removed photo came back all the same.
  EXPECT_EQ(value("session_metrics", {{"sessionId", kSession}})["assets"], 1);
}

}  // namespace
}  // namespace lumivane::desktop
