#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/database.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using ::testing::ElementsAre;
using testing::exec;
using testing::exec_bound;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::read_file;
using testing::scalar;
using testing::scalar_text;
using ::testing::SizeIs;
using testing::TempDir;

// Flags for raw SqliteConnection::open calls, which bypass open_catalog and therefore its
// migration run; the tests use them to build or inspect a database file directly.
constexpr int kRawFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// One object per statement, white space collapsed; a CREATE TABLE gets one line per top-level column or
// constraint, so a schema change shows up as a one-line diff of the golden file.
std::string normalise_sql(std::string_view sql) {
  // The first pass collapses every run of white space into at most one space.
  std::string flat;
  bool pending_space = false;
  for (char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      pending_space = true;
      continue;
    }
    // A space is kept only between two ordinary tokens: never right after "(" nor before ")" or
    // ",". For example, "CREATE TABLE t ( a INT , b TEXT )" becomes "CREATE TABLE t (a INT, b
    // TEXT)".
    if (pending_space && !flat.empty() && flat.back() != '(' && c != ')' && c != ',') flat += ' ';
    pending_space = false;
    flat += c;
  }
  // Only CREATE TABLE statements get the second, line-breaking pass; indexes stay on one line.
  if (!flat.starts_with("CREATE TABLE")) return flat;
  std::string out;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const char c = flat[i];
    // Tracks single-quoted literals so that a parenthesis or comma inside a string never moves
    // depth or breaks a line.
    if (c == '\'') quoted = !quoted;
    // Only the outermost parenthesis opens the column block. Nested ones, such as a CHECK or
    // REFERENCES clause, are copied inline with depth counted. Continuing the example, the first
    // "(" becomes "(\n  ".
    if (!quoted && c == '(' && depth++ == 0) {
      out += "(\n  ";
      continue;
    }
    if (!quoted && c == ')' && --depth == 0) {
      out += "\n)";
      continue;
    }
    // Commas at depth 1 separate columns and constraints. The example ends as "CREATE TABLE t (\n
    // a INT,\n  b TEXT\n)".
    if (!quoted && c == ',' && depth == 1) {
      out += ",\n  ";
      // Skips the space the first pass left after the comma, because the newline and indent
      // replace it.
      if (i + 1 < flat.size() && flat[i + 1] == ' ') ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// The schema as `sqlite3 .schema` would show it, in a stable order: each table followed by its indexes.
std::string schema_dump(CatalogConnection& db) {
  // "sql IS NOT NULL" drops SQLite's automatic indexes, which have no SQL text. Within a tbl_name,
  // "type DESC" puts 'table' before 'index', and names order the indexes.
  auto rows =
      db.query_all("SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY tbl_name, type DESC, name",
                   [](const SqliteRow& row) { return row.text(0); });
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void. On failure, the dump is empty and the golden comparison fails as well.
  EXPECT_TRUE(rows);
  std::string out;
  for (const auto& sql : rows.value_or(std::vector<std::string>{})) {
    out += normalise_sql(sql) + ";\n";
  }
  return out;
}

// Resolved from the LUMIVANE_CATALOG_TEST_DATA macro, so the file is read from, and rewritten
// into, the source tree rather than the build folder.
const std::filesystem::path kGolden = std::filesystem::path(LUMIVANE_CATALOG_TEST_DATA) / "schema.sql";

// A database built the way an older build left it: the runner's table and the first `version` migrations.
void build_at_version(const std::filesystem::path& file, std::uint32_t version) {
  auto opened = SqliteConnection::open(file.string(), kRawFlags);
  ASSERT_TRUE(opened);
  // Creates the runner's bookkeeping table by hand with the columns the runner reads, so
  // open_catalog later sees a database that it migrated itself.
  exec(*opened,
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
       "applied_at TEXT NOT NULL)");
  for (const Migration& m : catalog_migrations()) {
    // Stops at the first entry past version, so the migrations are replayed in list order up to
    // and including that version. Each entry gets its row with a fixed applied_at.
    if (m.version > version) break;
    exec(*opened, std::string(m.sql));
    exec_bound(*opened, "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
               static_cast<std::int64_t>(m.version), m.name, "2023-06-01T00:00:00+00:00");
  }
}

// One owner per native handle.
static_assert(!std::is_copy_constructible_v<CatalogConnection> &&
              !std::is_copy_assignable_v<CatalogConnection>);
// The no-throw moves are what the move-assignment in RecordsEveryMigrationWithItsNameAndLogsIt
// relies on to drop a live connection.
static_assert(std::is_nothrow_move_constructible_v<CatalogConnection> &&
              std::is_nothrow_move_assignable_v<CatalogConnection>);
static_assert(!std::is_copy_constructible_v<SqliteStatement> &&
              std::is_nothrow_move_constructible_v<SqliteStatement>);

TEST(CatalogDatabase, NewDatabaseSchemaMatchesGoldenFile) {
  TempDir dir;
  // Neither "nested" nor "data" exists yet; open_catalog_in must create the whole folder chain.
  auto db = open_catalog_in(dir.path() / "nested" / "data");
  ASSERT_TRUE(db) << catalog_error_text(db.error());
  const std::string dump = schema_dump(*db);
  // Rewriting before the comparison makes the expectation pass on that run; the diff then shows up
  // in version control.
  if (std::getenv("LUMIVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGolden, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, read_file(kGolden)) << "actual schema:\n" << dump;
}

TEST(CatalogDatabase, RecordsEveryMigrationWithItsNameAndLogsIt) {
  TempDir dir;
  LogCapture log;
  auto db = open_catalog_in(dir.path());
  ASSERT_TRUE(db);
  auto rows = db->query_all("SELECT version, name, applied_at FROM schema_migrations ORDER BY version",
                            [](const SqliteRow& row) -> SqlResult<std::string> {
                              auto v = row.integer(0);
                              auto n = row.text(1);
                              auto at = row.text(2);
                              if (!v || !n || !at) return tl::make_unexpected(SqliteError::no_rows());
                              // applied_at is written with a +00:00 offset, that is, in UTC.
                              EXPECT_THAT(*at, ::testing::EndsWith("+00:00"));
                              return std::to_string(*v) + " " + *n;
                            });
  ASSERT_TRUE(rows);
  EXPECT_THAT(*rows,
              ElementsAre("1 initial_catalog", "2 still_capture_metadata", "3 ingest_runs", "4 sessions",
                          "5 analysis_scoring_decisions_exports", "6 sessions_belong_to_a_person",
                          "7 catalog_archive_state", "8 video_marks", "9 asset_edits", "10 ai_results",
                          "11 video_projects", "12 session_removed_assets"));
  const auto applied = log.lines_containing("applied catalog migration");
  // One log line per migration: twelve on a new database, with the migrations module target and
  // the version and name fields in each.
  ASSERT_THAT(applied, SizeIs(12));
  EXPECT_THAT(applied[0], HasSubstr("lumivane_catalog::migrations"));
  EXPECT_THAT(applied[0], HasSubstr("version=1"));
  EXPECT_THAT(applied[11], HasSubstr("name=session_removed_assets"));

  // A second start at version 12 applies and logs nothing.
  db = CatalogResult<CatalogConnection>(CatalogConnection());
  auto again = open_catalog_in(dir.path());
  ASSERT_TRUE(again);
  // The capture keeps earlier lines, so the count staying at twelve means the second open applied
  // nothing.
  EXPECT_THAT(log.lines_containing("applied catalog migration"), SizeIs(12));
  EXPECT_EQ(scalar(*again, "SELECT COUNT(*) FROM schema_migrations"), 12);
}

TEST(CatalogDatabase, ConnectionSettings) {
  TempDir dir;
  auto db = open_catalog_in(dir.path());
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar_text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(*db, "PRAGMA busy_timeout"), 10000);
  // The -wal file exists while the connection is open, which shows that WAL mode took effect on
  // disk.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "lumivane-catalog.db-wal"));
}

// Every migration is its own transaction: BEGIN DEFERRED, its statements, its schema_migrations row, COMMIT.
TEST(CatalogDatabase, EachMigrationRunsInItsOwnTransaction) {
  TempDir dir;
  // A raw connection, so that the trace sees run_migrations working on an empty file from its
  // first statement.
  auto opened = SqliteConnection::open((dir.path() / "c.db").string(), kRawFlags);
  ASSERT_TRUE(opened);
  std::vector<std::string> trace;
  // SQLITE_TRACE_STMT reports each statement's text as it starts. ctx is the address of trace,
  // handed over as the last argument.
  sqlite3_trace_v2(
      opened->native_handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void*, void* x) -> int {
        const char* sql = static_cast<const char*>(x);
        // SQLite reports statements run by triggers with text starting with "--"; those are left
        // out of the trace.
        if (sql && !std::string_view(sql).starts_with("--"))
          static_cast<std::vector<std::string>*>(ctx)->push_back(sql);
        return 0;
      },
      &trace);
  ASSERT_TRUE(run_migrations(*opened));

  // Walks the trace as a small state machine: a BEGIN must not nest, every COMMIT must close a
  // BEGIN that recorded its schema_migrations row, and schema changes must fall inside a
  // transaction.
  int begun = 0;
  bool in_transaction = false;
  bool recorded = false;
  for (const std::string& raw : trace) {
    const std::string sql = normalise_sql(raw);
    if (sql == "BEGIN DEFERRED") {
      EXPECT_FALSE(in_transaction);
      in_transaction = true;
      recorded = false;
      ++begun;
    } else if (sql == "COMMIT") {
      EXPECT_TRUE(in_transaction);
      EXPECT_TRUE(recorded) << "migration " << begun << " committed without its schema_migrations row";
      in_transaction = false;
    } else if (sql.starts_with("INSERT INTO schema_migrations")) {
      EXPECT_TRUE(in_transaction);
      recorded = true;
    } else if (sql.starts_with("CREATE") || sql.starts_with("ALTER")) {
      // The runner's own CREATE of schema_migrations may run outside a transaction; every other
      // CREATE or ALTER may not.
      EXPECT_TRUE(in_transaction || sql.find("schema_migrations") != std::string::npos) << sql;
    }
  }
  // Twelve migrations mean twelve transactions, and the last one must be committed.
  EXPECT_EQ(begun, 12);
  EXPECT_FALSE(in_transaction);
}

TEST(CatalogDatabase, FailingMigrationLeavesNoTraceAndKeepsEarlierOnes) {
  TempDir dir;
  const auto file = dir.path() / "lumivane-catalog.db";
  // The file holds migrations 1 to 10, so open_catalog will try to apply 11 and 12.
  build_at_version(file, 10);
  {
    auto raw = SqliteConnection::open(file.string(), kRawFlags);
    ASSERT_TRUE(raw);
    // Made outside the application: migration 11 creates its table, then fails on this name.
    exec(*raw, "CREATE INDEX idx_video_projects_session ON catalogs(name)");
  }
  auto db = open_catalog(file);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), CatalogErrorKind::Sqlite);
  EXPECT_THAT(catalog_error_text(db.error()), HasSubstr("idx_video_projects_session already exists"));

  auto raw = SqliteConnection::open(file.string(), kRawFlags);
  ASSERT_TRUE(raw);
  // Only migration 11's transaction is rolled back. Its table is gone, 12 was never attempted, and
  // 10's ai_results table stays.
  EXPECT_EQ(scalar(*raw, "SELECT MAX(version) FROM schema_migrations"), 10);
  EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'video_projects'"), 0);
  EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'session_removed_assets'"), 0);
  EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'ai_results'"), 1);
}

TEST(CatalogDatabase, OlderDatabaseUpgradesAndKeepsItsRows) {
  TempDir dir;
  const auto file = dir.path() / "lumivane-catalog.db";
  // The file holds migrations 1 to 5. The rows below use positional VALUES, so they must match the
  // version-5 column layout exactly.
  build_at_version(file, 5);
  {
    auto raw = SqliteConnection::open(file.string(), kRawFlags);
    ASSERT_TRUE(raw);
    exec(*raw,
         "INSERT INTO catalogs VALUES ('11111111-1111-4111-8111-111111111111', 'Boda', '/fotos/boda', "
         "'2023-06-01T00:00:00+00:00', NULL);"
         "INSERT INTO assets VALUES ('22222222-2222-4222-8222-222222222222', "
         "'11111111-1111-4111-8111-111111111111', "
         "'/fotos/boda/a.jpg', 'a.jpg', 'IMAGE', 10, 'h', NULL, '2023-06-01T00:00:00+00:00', NULL, NULL);"
         "INSERT INTO sessions VALUES ('33333333-3333-4333-8333-333333333333', "
         "'11111111-1111-4111-8111-111111111111', "
         "'Boda', 'REVIEWING', '2023-06-01T00:00:00+00:00', '2023-06-01T00:00:00+00:00', '1', '0.1.0');");
  }
  LogCapture log;
  auto db = open_catalog(file);
  ASSERT_TRUE(db) << catalog_error_text(db.error());
  EXPECT_EQ(scalar(*db, "SELECT MAX(version) FROM schema_migrations"), 12);
  // Migrations 6 to 12 apply, one log line each.
  EXPECT_THAT(log.lines_containing("applied catalog migration"), SizeIs(7));
  EXPECT_EQ(
      scalar(*db, "SELECT COUNT(*) FROM assets WHERE source_path = '/fotos/boda/a.jpg' AND still IS NULL"),
      1);
  // The session predates owner_id, so after the upgrade it has no owner.
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sessions WHERE owner_id IS NULL AND status = 'REVIEWING'"), 1);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM catalogs WHERE archived_at IS NULL"), 1);
  // The upgraded schema is the same as a new one.
  EXPECT_EQ(schema_dump(*db), read_file(kGolden));
}

TEST(CatalogDatabase, NewerDatabaseIsRefusedAndLeftUntouched) {
  TempDir dir;
  const auto file = dir.path() / "lumivane-catalog.db";
  {
    auto db = open_catalog(file);
    ASSERT_TRUE(db);
    // Records a version one past the newest this build knows.
    exec(*db, "INSERT INTO schema_migrations VALUES (13, 'from_a_newer_build', '2030-01-01T00:00:00+00:00')");
  }
  // With no WAL file left, every page is in the main file, so comparing its bytes before and after
  // the refused open shows whether anything was written.
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "lumivane-catalog.db-wal"));
  const std::string before = read_file(file);

  auto db = open_catalog(file);
  ASSERT_FALSE(db);
  // The error carries both the database's version and the supported one.
  EXPECT_EQ(db.error(), CatalogError(SchemaTooNew{13, 12}));
  EXPECT_EQ(catalog_error_text(db.error()), "schema is newer than this build (database 13, supported 12)");
  EXPECT_EQ(read_file(file), before);
}

TEST(CatalogDatabase, FolderNamedLikeAUriIsAPlainFolder) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  // Changes the working folder so the relative name below is resolved inside the temporary folder.
  std::filesystem::current_path(dir.path());
  // Relative on purpose: SQLite reads a relative "file:" name as a URI when URI names are on.
  auto db = open_catalog_in("file:datos?mode=memory");
  // Restored before the ASSERT, because a failing ASSERT returns early and would otherwise leave
  // the process in the temporary folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(db) << catalog_error_text(db.error());
  // The name is taken literally: a folder with that exact name holds the database file.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir.path() / "file:datos?mode=memory" / "lumivane-catalog.db"));
}

TEST(CatalogDatabase, PathThatIsNotUnicodeIsRefusedAfterCreatingTheFolder) {
  TempDir dir;
  // The 0xFF byte makes the name invalid UTF-8.
  const auto folder = dir.path() / "fotos\xff";
  auto db = open_catalog_in(folder);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), CatalogErrorKind::Sqlite);
  // The folder is created before the path is rejected; the database file itself is never made.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(folder / "lumivane-catalog.db"));
}

TEST(CatalogDatabase, FolderThatCannotBeCreatedIsAnIoError) {
  TempDir dir;
  // A plain file in the way makes creating the "data" folder beneath it fail.
  std::ofstream(dir.path() / "plain-file") << "x";
  auto db = open_catalog_in(dir.path() / "plain-file" / "data");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), CatalogErrorKind::Io);
  EXPECT_THAT(catalog_error_text(db.error()),
              HasSubstr("io error at " + (dir.path() / "plain-file" / "data").string()));
}

TEST(CatalogSchema, ConstraintsHold) {
  TempDir dir;
  auto opened = open_catalog_in(dir.path());
  ASSERT_TRUE(opened);
  CatalogConnection& db = *opened;
  // Seeds two catalogues and a VIDEO asset for the marks below; each case then runs alone against
  // these rows.
  exec(db,
       "INSERT INTO catalogs (id, name, root_path, created_at) VALUES ('c1', 'a', '/a', 't'), ('c2', 'b', "
       "'/b', 't');"
       "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
       "indexed_at) "
       "VALUES ('a1', 'c1', '/a/x.jpg', 'x.jpg', 'VIDEO', 1, 'h', 't');");
  struct Case {
    const char* sql;
    bool accepted;
  };
  // Cases in order: the same source_path twice in one catalogue is rejected; the same path in
  // another catalogue is accepted; an unknown catalog_id is rejected, because foreign keys are on;
  // a mark of kind 'CLIP', a negative start_ms, and a RANGE whose end equals its start are each
  // rejected; a RANGE with no end is accepted.
  const Case cases[] = {
      {"INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
       "indexed_at) "
       "VALUES ('a2', 'c1', '/a/x.jpg', 'x.jpg', 'IMAGE', 1, 'h', 't')",
       false},
      {"INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
       "indexed_at) "
       "VALUES ('a3', 'c2', '/a/x.jpg', 'x.jpg', 'IMAGE', 1, 'h', 't')",
       true},
      {"INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
       "indexed_at) "
       "VALUES ('a4', 'nope', '/n.jpg', 'n.jpg', 'IMAGE', 1, 'h', 't')",
       false},
      {"INSERT INTO video_marks (id, asset_id, kind, start_ms, created_at) VALUES ('m1', 'a1', 'CLIP', 0, "
       "'t')",
       false},
      {"INSERT INTO video_marks (id, asset_id, kind, start_ms, created_at) VALUES ('m2', 'a1', 'FRAME', -1, "
       "'t')",
       false},
      {"INSERT INTO video_marks (id, asset_id, kind, start_ms, end_ms, created_at) "
       "VALUES ('m3', 'a1', 'RANGE', 5, 5, 't')",
       false},
      {"INSERT INTO video_marks (id, asset_id, kind, start_ms, end_ms, created_at) "
       "VALUES ('m4', 'a1', 'RANGE', 5, NULL, 't')",
       true},
  };
  for (const Case& c : cases) {
    // execute reports a refused statement as an error value rather than throwing, so has_value is
    // compared with the expectation.
    EXPECT_EQ(db.execute(c.sql).has_value(), c.accepted) << c.sql;
  }
  // A mark inserted without a label reads back as an empty string, not NULL.
  EXPECT_EQ(scalar_text(db, "SELECT label FROM video_marks WHERE id = 'm4'"), "");
}

TEST(CatalogSchema, DeletingAnAssetOrASessionCascadesAsDeclared) {
  TempDir dir;
  auto opened = open_catalog_in(dir.path());
  ASSERT_TRUE(opened);
  CatalogConnection& db = *opened;
  exec(db,
       "INSERT INTO catalogs (id, name, root_path, created_at) VALUES ('c1', 'a', '/a', 't');"
       "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
       "indexed_at) "
       "VALUES ('a1', 'c1', '/a/1.jpg', '1.jpg', 'IMAGE', 1, 'h', 't'), "
       "('a2', 'c1', '/a/2.jpg', '2.jpg', 'IMAGE', 1, 'h', 't');"
       "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
       "app_version) "
       "VALUES ('s1', 'c1', 'n', 'DRAFT', 't', 't', '1', '0');"
       "INSERT INTO analyses VALUES ('a1', 's1', '{}', 'x', 'x', 'x', '1', 't', 1), ('a2', 's1', '{}', 'x', "
       "'x', "
       "'x', '1', 't', 1);"
       "INSERT INTO scores VALUES ('a1', 's1', 0.5, '{}', 1, '[]', '2', 't');"
       "INSERT INTO decisions VALUES ('a1', 's1', 'ACCEPTED', 1, 0.5, '2', 't');"
       "INSERT INTO video_marks (id, asset_id, kind, start_ms, created_at) VALUES ('m1', 'a1', 'FRAME', 0, "
       "'t');"
       "INSERT INTO asset_edits VALUES ('a1', '{}', 't');"
       "INSERT INTO session_removed_assets VALUES ('s1', 'a1', 't');"
       "INSERT INTO exports VALUES ('e1', 's1', '/out', 'COMPLETE', 1, 1, 0, 0, 1, 't', 't', 1);"
       "INSERT INTO video_projects VALUES ('p1', 's1', 'n', '{}', 't', 't');"
       "INSERT INTO ingest_runs VALUES ('r1', 'c1', 't', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', 's1');");
  // Deleting asset a1 must remove every row keyed on it: marks, edits, removal records, scores and
  // decisions.
  exec(db, "DELETE FROM assets WHERE id = 'a1'");
  for (const char* table : {"video_marks", "asset_edits", "session_removed_assets", "scores", "decisions"}) {
    EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // The one remaining analysis belongs to a2; a1's analysis went with the asset.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM analyses"), 1);
  // Deleting the session removes its analyses and exports, keeps its video project, and clears the
  // ingest run's session_id instead of deleting the run.
  exec(db, "DELETE FROM sessions WHERE id = 's1'");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM analyses"), 0);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM exports"), 0);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM video_projects"), 1);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM ingest_runs WHERE session_id IS NULL"), 1);
  // Deleting the catalogue removes its assets and its ingest runs.
  exec(db, "DELETE FROM catalogs WHERE id = 'c1'");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM assets"), 0);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM ingest_runs"), 0);
}

TEST(CatalogSchema, CaptureTimeIndexServesRowsWithoutStillMetadata) {
  TempDir dir;
  auto opened = open_catalog_in(dir.path());
  ASSERT_TRUE(opened);
  // Column 3 of EXPLAIN QUERY PLAN is the detail text. The first plan row must name the
  // capture-time index, even for rows whose still metadata has no capturedAt.
  auto plan = opened->query_all(
      "EXPLAIN QUERY PLAN SELECT id FROM assets WHERE catalog_id = 'c' AND json_extract(still, "
      "'$.capturedAt') IS NULL",
      [](const SqliteRow& row) { return row.text(3); });
  ASSERT_TRUE(plan);
  ASSERT_FALSE(plan->empty());
  EXPECT_THAT(plan->front(), HasSubstr("idx_assets_captured_at"));
}

}  // namespace
}  // namespace lumivane::catalog
