/*
 * Tests the two ways a session's photos leave the app. session_export copies the kept photos into
 * a folder with a manifest and records each run in the exports table, while session_export_zip
 * writes chosen assets and their edited copies into one archive. ExportCommands builds a session
 * over a catalog and adds photos as real files under card, plus asset, score and decision rows.
 * Each original's hash is taken when it is created and checked in TearDown, so no export may
 * change a source. ZipExportCommand adds argument building and lists archive entries with unzip.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lumivane/core/content_hash.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/desktop/export_commands.h"
#include "lumivane/desktop/progress.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/run_program.h"
#include "session_fixture.h"

namespace lumivane::desktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::read_file;
using test_support::write_file;

constexpr const char* kSession = "0b9c3f0e-6f8a-4f3e-9a51-1f0e2d3c4b5a";
constexpr const char* kCatalog = "7d1f2e3a-4b5c-4d6e-8f70-8192a3b4c5d6";
constexpr const char* kOtherCatalog = "9e8d7c6b-5a49-4838-a726-15049f8e7d6c";

// These helpers render the JSON of a command error so refusals can be compared as text;
// default_error uses the code's default message.
std::string error_json(core::IpcErrorCode code, const std::string& message) {
  return core::write_json(core::ipc_error_to_json(core::command_error(code, message)));
}
std::string default_error(core::IpcErrorCode code) {
  return core::write_json(core::ipc_error_to_json(core::command_error_default(code)));
}
std::string invalid(const std::string& message) {
  return error_json(core::IpcErrorCode::InvalidInput, message);
}

// Returns the sorted file names of a folder; a missing folder gives an empty list, because the
// error_code overload ends the iteration instead of throwing.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(folder, error)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExportCommands : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    add_catalog(kCatalog);
    add_catalog(kOtherCatalog);
    // The session belongs to kCatalog; kOtherCatalog exists so that a photo from another catalog
    // can be offered.
    add_session(kSession, kCatalog, std::nullopt);
  }

  // Every original is byte-identical after each test.
  void TearDown() override {
    // Tests that delete originals clear hashes_ first, since a missing file cannot be hashed here.
    for (const auto& [path, hash] : hashes_) {
      auto now = core::hash_file(path);
      ASSERT_TRUE(now.has_value()) << path;
      EXPECT_EQ(*now, hash) << path;
    }
  }

  // Writes the bytes as a real file under card, remembers its hash for TearDown, and inserts an
  // IMAGE asset with a fresh id and the byte count as its size. content_hash gets a fixed text of
  // 64 letters rather than the file's hash.
  std::string photo(const std::string& relative, const std::string& bytes,
                    const std::string& catalog = kCatalog) {
    const fs::path path = dir_.path() / "card" / relative;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    hashes_[path] = *core::hash_file(path);
    const std::string id = core::identifier_text(core::new_identifier());
    sql("INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
        "indexed_at) "
        "VALUES (?1, ?2, ?3, ?4, 'IMAGE', ?5, ?6, ?7)",
        {id, catalog, path.string(), path.filename().string(), std::to_string(bytes.size()),
         std::string(64, 'a'), kStamp});
    // The values are passed as strings, so the size is cast back to an integer in the row.
    sql("UPDATE assets SET byte_size = CAST(byte_size AS INTEGER) WHERE id = ?1", {id});
    return id;
  }
  // Inserts a score row for the session with the given value and recommended flag, then casts the
  // flag to an integer as with byte_size.
  void score(const std::string& asset, bool recommended, double value = 0.7) {
    sql("INSERT INTO scores VALUES (?1, ?2, " + std::to_string(value) +
            ", '{\"sharpness\":0.9,\"exposure\":0.8,\"contrast\":0.7}', ?3, '[]', '2', ?4)",
        {asset, kSession, recommended ? "1" : "0", kStamp});
    sql("UPDATE scores SET recommended = CAST(recommended AS INTEGER) WHERE asset_id = ?1", {asset});
  }
  // Records a decision for the session with the given verdict.
  void decide(const std::string& asset, const std::string& verdict) {
    sql("INSERT INTO decisions VALUES (?1, ?2, ?3, 1, 0.7, '2', ?4)", {asset, kSession, verdict, kStamp});
  }

  ordered_json folder_export(const fs::path& destination) {
    return value("session_export", {{"sessionId", kSession}, {"destination", destination.string()}});
  }

  std::map<fs::path, core::ContentHash> hashes_;
};

// Kept means accepted, or recommended without a REJECTED verdict; an UNDECIDED verdict counts as
// no decision. A photo listed in session_removed_assets is left out even when accepted. That keeps
// IMG_0001, IMG_0002 and sub/IMG_0005, three files.
TEST_F(ExportCommands, FolderExportCopiesWhatIsKeptAndRecordsTheRun) {
  const auto accepted = photo("IMG_0001.JPG", "accepted, never scored");
  decide(accepted, "ACCEPTED");
  const auto recommended = photo("IMG_0002.JPG", "recommended, undecided");
  score(recommended, true, 0.9);
  const auto rejected = photo("IMG_0003.JPG", "recommended but rejected");
  score(rejected, true);
  decide(rejected, "REJECTED");
  const auto plain = photo("IMG_0004.JPG", "not recommended");
  score(plain, false);
  const auto undecided = photo("sub/IMG_0005.JPG", "undecided and recommended");
  score(undecided, true, 0.8);
  decide(undecided, "UNDECIDED");
  const auto removed = photo("IMG_0006.JPG", "accepted but removed");
  decide(removed, "ACCEPTED");
  sql("INSERT INTO session_removed_assets VALUES (?1, ?2, ?3)", {kSession, removed, kStamp});

  const fs::path out = dir_.path() / "entregas" / "boda";
  const auto record = folder_export(out);
  EXPECT_EQ(record["sessionId"], kSession);
  EXPECT_EQ(record["destination"], out.string());
  EXPECT_EQ(record["status"], "COMPLETE");
  EXPECT_EQ(record["requested"], 3);
  EXPECT_EQ(record["copied"], 3);
  EXPECT_EQ(record["skipped"], 0);
  EXPECT_EQ(record["failed"], 0);
  // Bytes written are the lengths of the three kept files: 22, 22 and 25 characters.
  EXPECT_EQ(record["bytesWritten"], 22 + 22 + 25);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre("id", "sessionId", "destination", "status", "requested", "copied",
                                           "skipped", "failed", "bytesWritten", "startedAt", "finishedAt",
                                           "durationMs"));
  // sub/IMG_0005.JPG is copied flat into the destination, next to the manifest.
  EXPECT_THAT(names_in(out), ::testing::ElementsAre("IMG_0001.JPG", "IMG_0002.JPG", "IMG_0005.JPG",
                                                    "lumivane-manifest.txt"));
  const std::string manifest = read_file(out / "lumivane-manifest.txt");
  EXPECT_THAT(manifest, ::testing::HasSubstr("Exportación  " + record["id"].get<std::string>() + "\n"));
  // Scored rows first, highest value first, then the rest by name.
  EXPECT_THAT(manifest, ::testing::EndsWith("\n\n  OK      IMG_0002.JPG\n  OK      IMG_0005.JPG\n"
                                            "  OK      IMG_0001.JPG\n"));
  // A complete export marks the session EXPORTED. The run's row joins to COMPLETE, copied 3, bytes
  // 69, then the destination.
  EXPECT_EQ(scalar("SELECT status FROM sessions WHERE id = ?1", {kSession}), "EXPORTED");
  EXPECT_EQ(scalar("SELECT status || copied || bytes_written || destination FROM exports WHERE id = ?1",
                   {record["id"].get<std::string>()}),
            "COMPLETE369" + out.string());

  // Exporting again copies nothing new and rewrites the manifest.
  const auto again = folder_export(out);
  // Files already present count as skipped, not copied, yet the run still completes and adds a
  // second exports row.
  EXPECT_EQ(again["status"], "COMPLETE");
  EXPECT_EQ(again["copied"], 0);
  EXPECT_EQ(again["skipped"], 3);
  EXPECT_EQ(again["bytesWritten"], 0);
  EXPECT_THAT(read_file(out / "lumivane-manifest.txt"),
              ::testing::HasSubstr("Exportación  " + again["id"].get<std::string>()));
  EXPECT_THAT(names_in(out), ::testing::SizeIs(4));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM exports"), "2");
}

// A destination is refused with the default INVALID_INPUT message when it is the folder holding a
// kept original or lies inside it at any depth, also when spelled through .., and when it is an
// existing file. Empty and relative paths get their own sentence. A sibling whose name only starts
// with the same text is accepted, so the check compares path components, not string prefixes.
TEST_F(ExportCommands, FolderExportRefusalsLeaveNothingBehind) {
  const auto kept = photo("boda/IMG_0001.JPG", "kept");
  decide(kept, "ACCEPTED");
  write_file(dir_.path() / "a-file", "x");
  const std::string not_a_folder = default_error(core::IpcErrorCode::InvalidInput);
  struct Case {
    std::string destination;
    std::string expected;  // empty: accepted
  };
  const fs::path card = dir_.path() / "card" / "boda";
  const std::vector<Case> cases = {
      {card.string(), not_a_folder},
      {(card / "entrega").string(), not_a_folder},
      {(card / "entrega" / "final").string(), not_a_folder},
      {(dir_.path() / "card" / "boda" / ".." / "boda" / "x").string(), not_a_folder},
      {(dir_.path() / "a-file").string(), not_a_folder},
      {"", invalid("Elige una carpeta donde exportar.")},
      {"entregas/boda", invalid("Elige una carpeta donde exportar.")},
      {(dir_.path() / "card" / "boda-entrega").string(), ""},  // a sibling sharing the prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    auto answer = call("session_export", {{"sessionId", kSession}, {"destination", c.destination}});
    ASSERT_TRUE(answer.has_value());
    if (c.expected.empty()) {
      EXPECT_TRUE(answer->resolved) << core::write_json(answer->value);
    } else {
      EXPECT_FALSE(answer->resolved);
      EXPECT_EQ(core::write_json(answer->value), c.expected);
    }
  }
  // Refusals create nothing inside the card and leave the file untouched; only the accepted
  // sibling export was recorded.
  EXPECT_THAT(names_in(card), ::testing::ElementsAre("IMG_0001.JPG"));
  EXPECT_EQ(read_file(dir_.path() / "a-file"), "x");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM exports"), "1");
}

// An empty session and one whose only photo is scored but not recommended both have nothing kept.
// A session without a catalog gets a different sentence, and no refusal creates the destination
// folder.
TEST_F(ExportCommands, FolderExportWithNothingToDeliver) {
  EXPECT_EQ(
      rejection("session_export", {{"sessionId", kSession}, {"destination", (dir_.path() / "o").string()}}),
      invalid("No hay nada seleccionado: conserva alguna foto primero."));
  const auto photo_id = photo("IMG.JPG", "x");
  score(photo_id, false);
  EXPECT_EQ(
      rejection("session_export", {{"sessionId", kSession}, {"destination", (dir_.path() / "o").string()}}),
      invalid("No hay nada seleccionado: conserva alguna foto primero."));
  const std::string bare = "5c4b3a29-1807-4f6e-9d5c-4b3a29180706";
  add_session(bare, std::nullopt, std::nullopt);
  EXPECT_EQ(rejection("session_export", {{"sessionId", bare}, {"destination", (dir_.path() / "o").string()}}),
            invalid("Este proyecto todavía no tiene fotos para exportar."));
  EXPECT_FALSE(fs::exists(dir_.path() / "o"));
}

// With every original removed the export still runs. Its status is FAILED with both counted as
// failed, the session stays DRAFT, and the run is recorded with a manifest that marks each photo
// as omitted with the reason.
TEST_F(ExportCommands, FolderExportWithEveryOriginalGoneFailsButIsRecorded) {
  const auto a = photo("a.jpg", "a");
  const auto b = photo("b.jpg", "b");
  decide(a, "ACCEPTED");
  decide(b, "ACCEPTED");
  // Cleared before deleting so TearDown does not try to hash the removed files.
  hashes_.clear();
  fs::remove(dir_.path() / "card" / "a.jpg");
  fs::remove(dir_.path() / "card" / "b.jpg");
  const fs::path out = dir_.path() / "out";
  const auto record = folder_export(out);
  EXPECT_EQ(record["status"], "FAILED");
  EXPECT_EQ(record["failed"], 2);
  EXPECT_EQ(scalar("SELECT status FROM sessions WHERE id = ?1", {kSession}), "DRAFT");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM exports"), "1");
  EXPECT_THAT(read_file(out / "lumivane-manifest.txt"),
              ::testing::EndsWith("  OMITIDA a.jpg  (El original ya no está donde se importó)\n"
                                  "  OMITIDA b.jpg  (El original ya no está donde se importó)\n"));
}

// Sixty runs start a minute apart, and the list returns the newest fifty, from minute 59 down to
// minute 10. The newest row has the unknown status DONE, copied -4 and duration -1, which read
// back as PARTIAL, 0 and 0. A known status such as CANCELLED is kept as stored.
TEST_F(ExportCommands, ExportsListTheNewestFiftyWithTheReadingRules) {
  for (int i = 0; i < 60; ++i) {
    char started[40];
    std::snprintf(started, sizeof started, "2026-01-01T00:%02d:00+00:00", i);
    sql("INSERT INTO exports VALUES (?1, ?2, '/out', ?3, 3, ?4, 0, 0, 10, ?5, ?5, ?6)",
        {core::identifier_text(core::new_identifier()), kSession,
         i == 59 ? "DONE" : (i == 58 ? "CANCELLED" : "COMPLETE"), i == 59 ? "-4" : "3", started,
         i == 59 ? "-1" : "7"});
  }
  // Casts the two columns passed as text, so the negative numbers are stored as integers.
  sql("UPDATE exports SET copied = CAST(copied AS INTEGER), duration_ms = CAST(duration_ms AS INTEGER)");
  const auto list = value("session_exports", {{"sessionId", kSession}});
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0]["startedAt"], "2026-01-01T00:59:00+00:00");
  EXPECT_EQ(list[0]["status"], "PARTIAL");
  EXPECT_EQ(list[0]["copied"], 0);
  EXPECT_EQ(list[0]["durationMs"], 0);
  EXPECT_EQ(list[0]["sessionId"], kSession);
  EXPECT_EQ(list[1]["status"], "CANCELLED");
  EXPECT_EQ(list[2]["status"], "COMPLETE");
  EXPECT_EQ(list[49]["startedAt"], "2026-01-01T00:10:00+00:00");
  // A well-formed but unknown session id rejects as an unavailable project.
  EXPECT_EQ(rejection("session_exports", {{"sessionId", "5c4b3a29-1807-4f6e-9d5c-4b3a29180706"}}),
            kProjectUnavailable);
}

// ---- ZIP --------------------------------------------------------------------------------------------------

class ZipExportCommand : public ExportCommands {
 protected:
  // edited defaults to an empty array, so calls that test plain originals can leave it out.
  ordered_json zip_args(std::vector<std::string> ids, const std::string& destination,
                        ordered_json edited = ordered_json::array()) {
    return {{"sessionId", kSession}, {"assetIds", ids}, {"edited", edited}, {"destination", destination}};
  }
  // unzip -Z1 prints one entry name per line in archive order, so the list checks both names and
  // order.
  std::vector<std::string> entries(const fs::path& zip) {
    auto run = test_support::run_program({"unzip", "-Z1", zip.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> out;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  }
};

// The archive path is derived from the chosen one: a path without an extension gets .zip, another
// extension is replaced by .zip, and .zip in any case is kept as written. The export is refused
// when the derived name already exists or when the path is relative or empty. Missing parent
// folders are created.
TEST_F(ZipExportCommand, DestinationsAndTheirExtension) {
  const auto a = photo("IMG_0001.JPG", "a");
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  write_file(out / "taken.zip", "not mine");
  write_file(out / "mine.zip.part", "someone else's");
  struct Case {
    std::string chosen;
    std::string expected_path;  // empty: refused with `refusal`
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {(out / "fotos").string(), (out / "fotos.zip").string(), ""},
      {(out / "FOTOS.ZIP").string(), (out / "FOTOS.ZIP").string(), ""},
      {(out / "fotos.tar").string(), (out / "fotos.zip").string(), ""},
      {(out / "taken").string(), "", invalid("Ya hay un archivo con ese nombre: elige otro.")},
      {(out / "mine.zip").string(), (out / "mine.zip").string(), ""},
      {"fotos.zip", "", invalid("Elige dónde guardar el archivo.")},
      {"", "", invalid("Elige dónde guardar el archivo.")},
      {(out / "new" / "folder" / "x.zip").string(), (out / "new" / "folder" / "x.zip").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // Removed before each case so the first and third cases, which both land on fotos.zip, each
    // start without it.
    fs::remove(out / "fotos.zip");
    auto answer = call("session_export_zip", zip_args({a}, c.chosen));
    ASSERT_TRUE(answer.has_value());
    if (c.expected_path.empty()) {
      EXPECT_FALSE(answer->resolved);
      EXPECT_EQ(core::write_json(answer->value), c.refusal);
      continue;
    }
    ASSERT_TRUE(answer->resolved) << core::write_json(answer->value);
    EXPECT_EQ(answer->value["path"], c.expected_path);
    EXPECT_EQ(answer->value["files"], 1);
    // bytes is the archive's size on disk.
    EXPECT_EQ(answer->value["bytes"], fs::file_size(c.expected_path));
    EXPECT_THAT(entries(c.expected_path), ::testing::ElementsAre("IMG_0001.JPG"));
  }
  // Neither the existing taken.zip nor the unrelated mine.zip.part is touched by the exports.
  EXPECT_EQ(read_file(out / "taken.zip"), "not mine");
  EXPECT_EQ(read_file(out / "mine.zip.part"), "someone else's");
  EXPECT_THAT(names_in(out),
              ::testing::ElementsAre("FOTOS.ZIP", "mine.zip", "mine.zip.part", "new", "taken.zip"));
  // The counters keep the last run's values: one file done out of one, and no longer running.
  const auto& progress = zip_export_progress();
  EXPECT_FALSE(progress.running.load());
  EXPECT_EQ(progress.done.load(), 1u);
  EXPECT_EQ(progress.total.load(), 1u);
}

// Duplicate ids are exported again, while unknown ids and photos of another catalog are skipped.
// Only the first edited entry for an asset counts, and extra keys are ignored; the edited copy
// goes under editadas, named after the original with a .jpg extension. Clashing names get -2 and
// -3 in the order written. The bake reached through .. lies outside bakes and is left out, though
// its original is kept; files counts originals and edited copies, 5 here.
TEST_F(ZipExportCommand, EntriesEditedCopiesAndSkippedIdentifiers) {
  const auto first = photo("a/IMG_0001.CR3", "raw one");
  const auto second = photo("b/IMG_0001.CR3", "raw two");
  const auto foreign = photo("c/OTHER.JPG", "other catalogue", kOtherCatalog);
  const fs::path bakes = dir_.path() / "bakes";
  fs::create_directories(bakes);
  write_file(bakes / "first.jpg", "edited one");
  write_file(dir_.path() / "outside.jpg", "not a bake");
  const ordered_json edited = ordered_json::array({
      {{"assetId", first}, {"path", (bakes / "first.jpg").string()}, {"extra", 1}},
      {{"assetId", first}, {"path", (bakes / "ignored-second-match.jpg").string()}},
      {{"assetId", second}, {"path", (bakes / ".." / "outside.jpg").string()}},
  });
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  const fs::path zip = dir_.path() / "out" / "fotos.zip";
  const auto result =
      value("session_export_zip", zip_args({first, unknown, second, foreign, first}, zip.string(), edited));
  EXPECT_EQ(result["files"], 5);
  EXPECT_THAT(entries(zip), ::testing::ElementsAre("IMG_0001.CR3", "editadas/IMG_0001.jpg", "IMG_0001-2.CR3",
                                                   "IMG_0001-3.CR3", "editadas/IMG_0001-2.jpg"));

  // A bake outside the bakes folder, through a link.
  fs::create_symlink(dir_.path() / "outside.jpg", bakes / "link.jpg");
  const ordered_json linked =
      ordered_json::array({{{"assetId", second}, {"path", (bakes / "link.jpg").string()}}});
  // Writing again to the same path replaces the earlier archive, which now holds only the original
  // because the link resolves outside bakes.
  value("session_export_zip", zip_args({second}, zip.string(), linked));
  EXPECT_THAT(entries(zip), ::testing::ElementsAre("IMG_0001.CR3"));

  // The export is refused when every id is skipped or none is given, and a single malformed id
  // refuses the whole call.
  EXPECT_EQ(rejection("session_export_zip", zip_args({unknown, foreign}, zip.string())),
            invalid("No hay fotos para exportar."));
  EXPECT_EQ(rejection("session_export_zip", zip_args({first, "not-an-id"}, zip.string())),
            invalid("Ese identificador de archivo no es válido."));
  EXPECT_EQ(rejection("session_export_zip", zip_args({}, zip.string())),
            invalid("No hay fotos para exportar."));
  // A photo that is itself a .zip file cannot be the destination, however its path is spelled.
  const auto zipped = photo("a/entrega.zip", "a photo kept as a zip");
  // Both spellings name the same file once .. is resolved.
  for (const fs::path& spelled : {dir_.path() / "card" / "a" / "entrega.zip",
                                  dir_.path() / "card" / "b" / ".." / "a" / "entrega.zip"}) {
    EXPECT_EQ(rejection("session_export_zip", zip_args({first, zipped}, spelled.string())),
              invalid("El archivo de destino no puede ser una de tus fotos."));
  }
}

// With both originals gone the call rejects, the out folder is never created, and one warning is
// logged for each unreadable photo.
TEST_F(ZipExportCommand, NoReadableSourceLeavesNothing) {
  const auto a = photo("a.jpg", "a");
  const auto b = photo("b.jpg", "b");
  hashes_.clear();
  fs::remove(dir_.path() / "card" / "a.jpg");
  fs::remove(dir_.path() / "card" / "b.jpg");
  LogCapture log("warn");
  const fs::path out = dir_.path() / "out";
  EXPECT_EQ(rejection("session_export_zip", zip_args({a, b}, (out / "fotos.zip").string())),
            invalid("No pude leer ninguna de esas fotos. ¿Se movieron de carpeta?"));
  EXPECT_THAT(names_in(out), ::testing::IsEmpty());
  EXPECT_EQ(log.matching("a photo could not be read for the zip").size(), 2u);
}

TEST_F(ZipExportCommand, ACancelGivenWhileItRunsStopsItAndLeavesNothing) {
  const auto a = photo("a.jpg", "a");
  const auto b = photo("b.jpg", "b");
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  write_file(out / "fotos.zip", "the archive from before");
  // The token is taken as the command arrives; the cancel comes after it, as task_cancel would.
  PendingCall pending;
  CommandCall zip_call = pending.make("session_export_zip", zip_args({a, b}, (out / "fotos.zip").string()));
  // The token is taken before cancel_running, so this call counts as already running and sees the
  // cancel.
  zip_call.cancel = core::CancelToken(state_->cancel);
  state_->cancel->cancel_running();
  // Runs the command task directly with an empty completion, skipping the dispatcher so that the
  // prepared token is the one used.
  spawn(session_export_zip_command(state_, std::move(zip_call)), [] {});
  ASSERT_TRUE(pending.ready_within(std::chrono::seconds(10)));
  const Answer answer = pending.answer.get();
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(core::write_json(answer.value), invalid("Cancelaste la exportación."));
  // The cancelled run leaves the earlier fotos.zip in place with its old content and no other
  // file, and it clears the running flag. A later call takes a fresh token, so it exports both
  // photos to the same path.
  EXPECT_THAT(names_in(out), ::testing::ElementsAre("fotos.zip"));
  EXPECT_EQ(read_file(out / "fotos.zip"), "the archive from before");
  EXPECT_FALSE(zip_export_progress().running.load());

  // A cancel given before a job started does not reach it.
  EXPECT_EQ(value("session_export_zip", zip_args({a, b}, (out / "fotos.zip").string()))["files"], 2);
}

// The running flag acts as a lock: while it is set a second export is refused, and the refusal
// leaves the flag set because it belongs to the other export.
TEST_F(ZipExportCommand, ASecondExportIsRefusedWhileOneRuns) {
  const auto a = photo("a.jpg", "a");
  auto& progress = zip_export_progress();
  progress.running.store(true);  // as if another export held the flag
  EXPECT_EQ(rejection("session_export_zip", zip_args({a}, (dir_.path() / "x.zip").string())),
            invalid("Ya se está exportando. Espera a que termine."));
  EXPECT_TRUE(progress.running.load());
  progress.running.store(false);
  EXPECT_FALSE(fs::exists(dir_.path() / "x.zip"));
  // A failing start gives the flag back.
  EXPECT_EQ(rejection("session_export_zip", {{"sessionId", "nope"},
                                             {"assetIds", {a}},
                                             {"edited", ordered_json::array()},
                                             {"destination", (dir_.path() / "x.zip").string()}}),
            invalid("Ese identificador de proyecto no es válido."));
  // The refused start with the malformed session id ends with the flag cleared, so a failed start
  // does not block later exports.
  EXPECT_FALSE(progress.running.load());
}

}  // namespace
}  // namespace lumivane::desktop::testing
