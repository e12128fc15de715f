/*
 * Drives the catalog_index_folder command end to end through a StateFixture and checks both its
 * JSON answers and the rows it leaves in the SQLite catalogue. Fixture helpers build the argument
 * object and split answers into resolved reports and rejections. They also take the catalogue lock
 * directly to seed sessions, run SQL and read single values. The tests cover folder validation,
 * project ownership and sign-in rules, archived catalogues, re-indexing, restoring removed photos,
 * cancellation, a failed ingest and a poisoned lock, each on a fresh temporary media folder.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/index_folder_command.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::write_file;
using testing::PendingCall;
using testing::StateFixture;
using testing::TempDir;

// Fixed timestamp reused for created_at, updated_at, archived_at and removed_at, so seeded rows
// never depend on the clock.
constexpr const char* kStamp = "2026-01-01T00:00:00+00:00";
const std::string kJpeg = std::string("\xFF\xD8", 2) + std::string(20, 'x') + std::string("\xFF\xD9", 2);

// Builds the {code, message} object that refused commands answer with, for direct comparison with
// a rejection.
ordered_json error_json(const char* code, const std::string& message) {
  ordered_json out;
  out["code"] = code;
  out["message"] = message;
  return out;
}

// Adds helpers around catalog_index_folder and direct catalogue access on top of the state and
// call helper from StateFixture.
class IndexFolderCommand : public StateFixture {
 protected:
  // Always sends path. probeMetadata is added whenever probe holds a value, including false, so
  // passing nullopt leaves out the required argument. sessionId is added only when a session is
  // given.
  std::optional<testing::Answer> index(const fs::path& folder,
                                       std::optional<std::string> session = std::nullopt,
                                       std::optional<bool> probe = false) {
    ordered_json args = {{"path", folder.string()}};
    if (probe) args["probeMetadata"] = *probe;
    if (session) args["sessionId"] = *session;
    return call("catalog_index_folder", std::move(args));
  }

  // Expects the call to resolve and returns its report. With no answer the expectation fails and
  // an empty json is returned, so the test can continue.
  ordered_json report(const fs::path& folder, std::optional<std::string> session = std::nullopt,
                      std::optional<bool> probe = false) {
    auto answer = index(folder, std::move(session), probe);
    EXPECT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");
    return answer ? answer->value : ordered_json();
  }

  // Counterpart of report for calls that must be refused. It always sends probeMetadata false, so
  // the refusal comes from the path or session checks.
  ordered_json rejection(const fs::path& folder, std::optional<std::string> session = std::nullopt) {
    auto answer = index(folder, std::move(session));
    EXPECT_TRUE(answer && !answer->resolved) << (answer ? answer->value.dump() : "no answer");
    return answer ? answer->value : ordered_json();
  }

  // Runs one statement under the catalogue lock, binding args to ?1, ?2 and so on in order. A
  // failing ASSERT here ends only this helper, not the calling test.
  template <typename... Args>
  void sql(const std::string& statement, const Args&... args) {
    auto connection = state_->catalog->lock();
    ASSERT_TRUE(connection.has_value());
    auto done = (*connection)->execute(statement, args...);
    ASSERT_TRUE(done.has_value()) << statement << ": " << catalog::sqlite_error_text(done.error());
  }

  // Reads column 0 as optional text. A failed query records a failure and yields nullopt, the same
  // as a NULL value.
  std::optional<std::string> text(const std::string& query) {
    auto connection = state_->catalog->lock();
    auto value =
        (*connection)->query_one(query, [](const catalog::SqliteRow& row) { return row.optional_text(0); });
    EXPECT_TRUE(value.has_value()) << query;
    return value ? *value : std::nullopt;
  }

  // Same as text for an integer column, returning -1 when the query fails.
  std::int64_t count(const std::string& query) {
    auto connection = state_->catalog->lock();
    auto value =
        (*connection)->query_one(query, [](const catalog::SqliteRow& row) { return row.integer(0); });
    EXPECT_TRUE(value.has_value()) << query;
    return value ? *value : -1;
  }

  // Inserts a DRAFT session named Boda with a new identifier and the given catalogue and owner,
  // then returns its id. Tests pass this id as sessionId, the project to import into.
  std::string add_session(const std::optional<std::string>& owner,
                          const std::optional<std::string>& catalog = std::nullopt) {
    const std::string id = core::identifier_text(core::new_identifier());
    sql("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
        "app_version, "
        "owner_id) VALUES (?1, ?2, 'Boda', 'DRAFT', ?3, ?3, '1', '0.1.1', ?4)",
        id, catalog, std::string(kStamp), owner);
    return id;
  }

  // Replaces the state's auth session, so later commands run as this subject.
  void sign_in(const std::string& subject) {
    auto session = state_->session->write();
    ASSERT_TRUE(session.has_value());
    **session = AuthSession{AuthUser{subject}};
  }

  // Status of a session row, or ? when absent; the id is spliced straight into the SQL text.
  std::string status_of(const std::string& session) {
    return text("SELECT status FROM sessions WHERE id = '" + session + "'").value_or("?");
  }

  // Temporary folder holding the files each test indexes.
  TempDir media_;
};

TEST_F(IndexFolderCommand, NewFolderGetsItsOwnCatalogueAndASecondCallFindsEverythingUnchanged) {
  const fs::path card = media_.path() / "Tarjeta A";
  write_file(card / "DCIM" / "a.jpg", kJpeg);
  write_file(card / "DCIM" / "b.jpg", kJpeg);
  write_file(card / "clip.mp4", "movie");
  write_file(card / "readme.txt", "text");

  // On an unknown folder the first call creates a catalogue named after the folder's last
  // component, with the folder itself as root.
  const ordered_json first = report(card);
  const std::string catalog = first["catalogId"].get<std::string>();
  EXPECT_EQ(text("SELECT name FROM catalogs WHERE id = '" + catalog + "'"), "Tarjeta A");
  EXPECT_EQ(text("SELECT root_path FROM catalogs WHERE id = '" + catalog + "'"), card.string());
  // Four files are scanned: the two .jpg and the .mp4 are added and the .txt is skipped.
  EXPECT_EQ(first["scanned"], 4);
  EXPECT_EQ(first["added"], 3);
  EXPECT_EQ(first["skippedNonMedia"], 1);
  // probeMetadata false: only the stills' metadata reads are counted.
  EXPECT_EQ(first["probeAttempted"], 2);
  EXPECT_EQ(first["cancelled"], false);
  // Keys are collected in insertion order, so the report's field order is checked too.
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"catalogId", "scanned", "added", "unchanged", "skippedNonMedia",
                                            "failed", "probeAttempted", "probeSucceeded", "probeFailed",
                                            "suspect", "cancelled", "elapsedMs"}));

  // probeMetadata is required: leaving it out is refused with the host's argument text before the body runs.
  const auto missing = index(card, std::nullopt, std::nullopt);
  ASSERT_TRUE(missing && !missing->resolved);
  EXPECT_TRUE(missing->value.is_string()) << missing->value.dump();

  // Re-indexing the same folder reuses its catalogue and finds all three files unchanged, while
  // each call still records its own ingest run.
  const ordered_json second = report(card);
  EXPECT_EQ(second["catalogId"], catalog);
  EXPECT_EQ(second["added"], 0);
  EXPECT_EQ(second["unchanged"], 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalogs"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ingest_runs"), 2);

  // The assets are listed through the catalogue commands.
  auto assets = call("catalog_list_assets", {{"catalogId", catalog}});
  ASSERT_TRUE(assets && assets->resolved);
  EXPECT_EQ(assets->value.size(), 3U);
}

TEST_F(IndexFolderCommand, PathsThatAreNotLocalFoldersAreRefusedBeforeTheCatalogue) {
  write_file(media_.path() / "a.jpg", kJpeg);
  const ordered_json refused =
      error_json("INVALID_INPUT", "La ruta elegida no es una carpeta de este equipo.");
  // An existing file, a missing path, a relative path and an empty path all get the same refusal,
  // and none of them creates a catalogue.
  for (const fs::path& path :
       {media_.path() / "a.jpg", media_.path() / "missing", fs::path("relative/folder"), fs::path("")}) {
    EXPECT_EQ(rejection(path), refused) << path;
  }
  // Checked before anything else: even a malformed project id is not looked at.
  EXPECT_EQ(rejection(media_.path() / "a.jpg", "abc"), refused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalogs"), 0);
}

TEST_F(IndexFolderCommand, ProjectIdentifierAndProjectAvailabilityAreChecked) {
  EXPECT_EQ(rejection(media_.path(), "abc"),
            error_json("INVALID_INPUT", "Ese identificador de proyecto no es válido."));
  const ordered_json unavailable = error_json("INVALID_INPUT", "Ese proyecto no está disponible.");
  // A well-formed id that matches no session gets the same text as a session owned by someone
  // else.
  EXPECT_EQ(rejection(media_.path(), "99999999-9999-4999-8999-999999999999"), unavailable);
  const std::string theirs = add_session(std::string("someone-else"));
  EXPECT_EQ(rejection(media_.path(), theirs), unavailable);
  // The refused project keeps its DRAFT status.
  EXPECT_EQ(status_of(theirs), "DRAFT");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalogs"), 0);
}

TEST_F(IndexFolderCommand, SignedInImportsOnlyIntoAProject) {
  write_file(media_.path() / "a.jpg", kJpeg);
  const std::string mine = add_session(std::string("user-1"));
  ordered_json first = report(media_.path());  // signed out: the folder's own catalogue
  sign_in("user-1");

  // Once signed in, a call without sessionId is refused even though the folder already has its own
  // catalogue.
  EXPECT_EQ(rejection(media_.path()),
            error_json("INVALID_INPUT", "Con la sesión iniciada hay que importar dentro de un proyecto."));
  const ordered_json into_project = report(media_.path(), mine);
  // Importing into the owned project gives it a separate catalogue, adds the photo there again and
  // moves the project to REVIEWING.
  EXPECT_NE(into_project["catalogId"], first["catalogId"]);
  EXPECT_EQ(into_project["added"], 1);
  EXPECT_EQ(status_of(mine), "REVIEWING");
}

TEST_F(IndexFolderCommand, ArchivedFolderCatalogueIsRefusedButTheFolderCanGoIntoAProject) {
  write_file(media_.path() / "a.jpg", kJpeg);
  const std::string catalog = report(media_.path())["catalogId"].get<std::string>();
  // Archiving the folder's catalogue makes the next folder-only import refused. An import into a
  // project still builds its own catalogue and adds the photo.
  sql("UPDATE catalogs SET archived_at = ?1 WHERE id = ?2", std::string(kStamp), catalog);

  EXPECT_EQ(rejection(media_.path()),
            error_json("INVALID_INPUT", "Esa carpeta no está disponible en este espacio de trabajo."));
  const std::string project = add_session(std::nullopt);
  EXPECT_EQ(report(media_.path(), project)["added"], 1);
}

TEST_F(IndexFolderCommand, ProjectWithoutCatalogueGetsItsOwnAndKeepsAddingToIt) {
  write_file(media_.path() / "day1" / "a.jpg", kJpeg);
  write_file(media_.path() / "day2" / "b.jpg", kJpeg);
  const std::string project = add_session(std::nullopt);

  const ordered_json first = report(media_.path() / "day1", project);
  const std::string catalog = first["catalogId"].get<std::string>();
  // A project without a catalogue gets one rooted at a project URI rather than a folder path,
  // named after the session, and the session row is linked to it.
  EXPECT_EQ(text("SELECT root_path FROM catalogs WHERE id = '" + catalog + "'"),
            "lumivane-proyecto://" + project);
  EXPECT_EQ(text("SELECT name FROM catalogs WHERE id = '" + catalog + "'"), "Boda");
  EXPECT_EQ(text("SELECT catalog_id FROM sessions WHERE id = '" + project + "'"), catalog);
  EXPECT_EQ(status_of(project), "REVIEWING");

  // A second folder goes into the same project catalogue rather than one of its own.
  const ordered_json second = report(media_.path() / "day2", project);
  EXPECT_EQ(second["catalogId"], catalog);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE catalog_id = '" + catalog + "'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalogs"), 1) << "the folders get no catalogue of their own";
}

TEST_F(IndexFolderCommand, PhotosRemovedFromThisFolderComeBackOthersStayRemoved) {
  write_file(media_.path() / "day1" / "a.jpg", kJpeg);
  write_file(media_.path() / "day2" / "b.jpg", kJpeg);
  const std::string project = add_session(std::nullopt);
  report(media_.path() / "day1", project);
  report(media_.path() / "day2", project);
  // Marks every asset from both days as removed from the project.
  sql("INSERT INTO session_removed_assets (session_id, asset_id, removed_at) SELECT ?1, id, ?2 FROM assets",
      project, std::string(kStamp));

  // Re-indexing day1 clears the removal only for a.jpg, which it finds again; b.jpg from day2
  // stays removed.
  report(media_.path() / "day1", project);
  auto connection = state_->catalog->lock();
  auto removed =
      (*connection)
          ->query_all("SELECT a.file_name FROM session_removed_assets r JOIN assets a ON a.id = r.asset_id",
                      [](const catalog::SqliteRow& row) { return row.text(0); });
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, std::vector<std::string>{"b.jpg"});
}

TEST_F(IndexFolderCommand, CancelDuringTheRunAnswersACancelledReportAndLeavesTheProjectReviewing) {
  write_file(media_.path() / "a.jpg", kJpeg);
  const std::string project = add_session(std::nullopt);
  ASSERT_TRUE(dispatch_command(*state_, PendingCall().make("task_cancel")));  // before: must not stop it

  PendingCall pending;
  {
    // The body waits for the catalog lock; the cancel arrives while the command is running.
    auto held = state_->catalog->lock();
    ASSERT_TRUE(dispatch_command(
        *state_,
        pending.make("catalog_index_folder",
                     {{"path", media_.path().string()}, {"probeMetadata", false}, {"sessionId", project}})));
    ASSERT_TRUE(dispatch_command(*state_, PendingCall().make("task_cancel")));
  }
  // Once the block releases the lock, the body runs with the cancel already queued. It answers a
  // resolved report marked cancelled with nothing scanned, yet the project still moves to
  // REVIEWING.
  ASSERT_TRUE(pending.ready_within(std::chrono::seconds(10)));
  const testing::Answer answer = pending.answer.get();
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  EXPECT_EQ(answer.value["cancelled"], true);
  EXPECT_EQ(answer.value["scanned"], 0);
  EXPECT_EQ(status_of(project), "REVIEWING");
}

TEST_F(IndexFolderCommand, FailedIngestLinksTheProjectAndMarksItFailed) {
  const fs::path folder = media_.path() / "card";
  write_file(folder / "a.jpg", kJpeg);
  const std::string project = add_session(std::nullopt);

  PendingCall pending;
  {
    auto held = state_->catalog->lock();
    ASSERT_TRUE(dispatch_command(*state_, pending.make("catalog_index_folder", {{"path", folder.string()},
                                                                                {"probeMetadata", false},
                                                                                {"sessionId", project}})));
    // The command checks the folder on a worker and then waits for the catalogue; nothing shows that
    // moment, so give it ample time before the folder vanishes and the ingest itself fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::remove_all(folder);
  }
  ASSERT_TRUE(pending.ready_within(std::chrono::seconds(10)));
  const testing::Answer answer = pending.answer.get();
  EXPECT_FALSE(answer.resolved);
  // The vanished folder surfaces as the default INVALID_INPUT text. Even so, the project is linked
  // to its new project catalogue and marked FAILED.
  EXPECT_EQ(answer.value,
            error_json("INVALID_INPUT", "Ese dato no es válido. Revísalo e inténtalo de nuevo."));
  EXPECT_EQ(status_of(project), "FAILED");
  EXPECT_EQ(text("SELECT root_path FROM catalogs WHERE id = (SELECT catalog_id FROM sessions WHERE id = '" +
                 project + "')"),
            "lumivane-proyecto://" + project);
}

TEST_F(IndexFolderCommand, ProbingVideosWithoutAProberCataloguesThemWithoutMetadata) {
  write_file(media_.path() / "clip.mp4", "movie");
  write_file(media_.path() / "song.wav", "audio");
  // With probing on and no prober, both files are still added, each probe is attempted and fails,
  // and their metadata stays NULL.
  const ordered_json probed = report(media_.path(), std::nullopt, true);
  EXPECT_EQ(probed["added"], 2);
  EXPECT_EQ(probed["probeAttempted"], 2);
  EXPECT_EQ(probed["probeFailed"], 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE metadata IS NULL"), 2);
}

TEST_F(IndexFolderCommand, PoisonedLocksAnswerTheirInternalTexts) {
  // Letting an exception escape while the catalogue guard is held poisons the lock.
  EXPECT_THROW(
      {
        auto guard = state_->catalog->lock();
        throw std::runtime_error("poison");
      },
      std::runtime_error);
  // After that, the command answers INTERNAL with the lock's own text instead of running.
  EXPECT_EQ(rejection(media_.path()), error_json("INTERNAL", "the catalog lock is poisoned"));
}

}  // namespace
}  // namespace lumivane::desktop
