/*
 * Checks the session bookkeeping calls against a freshly migrated catalogue: restoring removed
 * assets by folder or file, stamping status and catalogue writes, finding the first delivered
 * export, measuring elapsed time between timestamps, and the per-session counters. The fixture
 * adds one catalogue rooted at "/fotos" and two ownerless sessions, so each check can also confirm
 * that rows of the second session are left alone. Rows are written straight into the tables with
 * raw SQL, and results are read back the same way rather than through the calls being checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/session_bookkeeping.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using testing::exec;
using testing::exec_bound;
using testing::id_of;
using testing::scalar;
using testing::scalar_text;

// Each test gets a new database from CatalogTest, so the three ids below differ from test to test.
class SessionBookkeepingTest : public testing::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    catalog_ = add_catalog("/fotos");
    session_ = add_session(catalog_, std::nullopt);
    other_ = add_session(catalog_, std::nullopt);
  }

  // Adds an asset at path, named after the text after its last '/', and marks it removed for the
  // given session; returns the asset id.
  std::string removed(const std::string& path, const std::string& session) {
    const std::string asset = add_asset(catalog_, path, path.substr(path.rfind('/') + 1));
    exec_bound(db_, "INSERT INTO session_removed_assets VALUES (?1, ?2, 't')", session, asset);
    return asset;
  }

  // Source paths of the assets the session still marks as removed, sorted by path in SQLite's
  // default byte order; a failed query fails the test and yields an empty list.
  std::vector<std::string> still_removed(const std::string& session) {
    auto rows = db_.query_all(
        "SELECT a.source_path FROM session_removed_assets r JOIN assets a ON a.id = r.asset_id "
        "WHERE r.session_id = ?1 ORDER BY a.source_path",
        [](const SqliteRow& row) { return row.text(0); }, session);
    EXPECT_TRUE(rows);
    return rows.value_or(std::vector<std::string>{});
  }

  std::string catalog_;
  std::string session_;
  std::string other_;
};

TEST_F(SessionBookkeepingTest, RestoreRemovedAssetsByFolderOrFile) {
  struct Case {
    const char* path;
    std::vector<std::string> left;  // markers of the session that stay
  };
  // Siblings that share a prefix with "/fotos" ("/fotos2", "/fotos_", the upper-case "/Fotos")
  // must survive a restore of "/fotos". Matching is therefore by whole path components and is
  // case-sensitive, with '_' and '%' taken literally.
  const std::vector<std::string> all = {"/fotos/boda/a.jpg", "/fotos/b.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg",
                                        "/Fotos/e.jpg"};
  // Expected lists are in byte order: "/Fotos" sorts first because 'F' is below 'f',
  // "/fotos/b.jpg" precedes "/fotos/boda/..." because '.' is below 'o', and '/' < '2' < '_' orders
  // the three siblings. Trailing slashes are ignored, "/fot" matches nothing because it ends
  // mid-name, and "/" restores everything of the session.
  const Case cases[] = {
      {"/fotos", {"/Fotos/e.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/fotos/", {"/Fotos/e.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/fotos//", {"/Fotos/e.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/fotos/boda", {"/Fotos/e.jpg", "/fotos/b.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/fotos/b.jpg", {"/Fotos/e.jpg", "/fotos/boda/a.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/fotos%", {"/Fotos/e.jpg", "/fotos/b.jpg", "/fotos/boda/a.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/fot", {"/Fotos/e.jpg", "/fotos/b.jpg", "/fotos/boda/a.jpg", "/fotos2/c.jpg", "/fotos_/d.jpg"}},
      {"/", {}},
  };
  for (const Case& c : cases) {
    // Each case starts from no assets and no markers; markers are deleted before the assets they
    // point at.
    exec(db_, "DELETE FROM session_removed_assets; DELETE FROM assets;");
    for (const auto& path : all) {
      removed(path, session_);
    }
    // A marker of the other session under the restored folder, which must outlast every case.
    removed("/fotos/boda/otra-sesion.jpg", other_);
    // Restore must succeed even when nothing matches, as with "/fotos%".
    ASSERT_TRUE(restore_removed_assets(db_, id_of(session_), c.path)) << c.path;
    EXPECT_EQ(still_removed(session_), c.left) << c.path;
    EXPECT_EQ(still_removed(other_), std::vector<std::string>{"/fotos/boda/otra-sesion.jpg"}) << c.path;
  }
}

TEST_F(SessionBookkeepingTest, StatusAndCatalogueWritesStampTheSession) {
  // Sets a sentinel timestamp and clears the catalogue so that both writes below can be seen.
  exec_bound(db_, "UPDATE sessions SET updated_at = 'old', catalog_id = NULL WHERE id = ?1", session_);
  ASSERT_TRUE(set_session_status(db_, id_of(session_), core::SessionStatus::Analysing));
  // Matching only a row whose updated_at has moved off the sentinel proves the status write also
  // stamped the session.
  EXPECT_EQ(
      scalar_text(db_, "SELECT status FROM sessions WHERE updated_at <> 'old' AND id = '" + session_ + "'"),
      "ANALYSING");
  ASSERT_TRUE(set_session_catalog(db_, id_of(session_), id_of(catalog_)));
  EXPECT_EQ(scalar_text(db_, "SELECT catalog_id FROM sessions WHERE id = '" + session_ + "'"), catalog_);

  // Each status round-trips to the text that session_status_text gives for it.
  for (auto status :
       {core::SessionStatus::Draft, core::SessionStatus::Ingesting, core::SessionStatus::Analysing,
        core::SessionStatus::Reviewing, core::SessionStatus::Exported, core::SessionStatus::Failed,
        core::SessionStatus::Archived}) {
    ASSERT_TRUE(set_session_status(db_, id_of(session_), status));
    EXPECT_EQ(scalar_text(db_, "SELECT status FROM sessions WHERE id = '" + session_ + "'"),
              std::string(core::session_status_text(status)));
  }
  // An id with no session row is not an error for either write.
  EXPECT_TRUE(set_session_status(db_, core::new_identifier(), core::SessionStatus::Failed));
  EXPECT_TRUE(set_session_catalog(db_, core::new_identifier(), id_of(catalog_)));
}

TEST_F(SessionBookkeepingTest, FirstExportCountsOnlyDeliveredStates) {
  // Fails the test if the lookup errors, then yields the finish time or nullopt.
  auto first = [&] {
    auto found = first_export_finished_at(db_, id_of(session_));
    EXPECT_TRUE(found);
    return found.value_or(std::nullopt);
  };
  EXPECT_EQ(first(), std::nullopt);
  auto add_export = [&](const std::string& id, const std::string& status, const std::string& finished) {
    exec_bound(db_, "INSERT INTO exports VALUES (?1, ?2, '/out', ?3, 1, 1, 0, 0, 1, 's', ?4, 1)", id,
               session_, status, finished);
  };
  // A failed export is not a delivery, so there is still no first export.
  add_export("e0", "FAILED", "2024-05-01T09:00:00+00:00");
  EXPECT_EQ(first(), std::nullopt);
  // The cancelled export finished seven minutes before the complete one. It is inserted later, but
  // its earlier finish time wins, so both states count and the earliest finish is chosen.
  add_export("e1", "COMPLETE", "2024-05-01T10:05:00+00:00");
  add_export("e2", "CANCELLED", "2024-05-01T09:58:00+00:00");
  EXPECT_EQ(first(), std::optional<std::string>("2024-05-01T09:58:00+00:00"));
}

TEST(ElapsedMsBetween, ParsesRfc3339WithOffsets) {
  struct Case {
    std::optional<std::string> end;
    const char* start;
    std::optional<std::uint64_t> expected;
  };
  // Cases: 1.5 ms truncates to 1; an end before the start gives nullopt rather than a negative
  // span; 12:00 at +02:00 equals 10:00Z, so 0; 10:00 at -03:30 is 13:30Z, 30 minutes after 13:00z,
  // giving 1,800,000; a space or lower-case 't' or 'z' is accepted; a span over a leap day counts
  // two days; nanosecond digits give 123.456788 ms, truncated to 123. A missing end, a missing
  // offset, a day past its month's end, free text or a dot with no digits all give nullopt.
  const Case cases[] = {
      {"2024-05-01T10:00:00.0015+00:00", "2024-05-01T10:00:00+00:00", 1},
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00+00:00", 0},
      {"2024-05-01T09:59:59.999+00:00", "2024-05-01T10:00:00+00:00", std::nullopt},
      {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z", 0},
      {"2024-05-01T10:00:00-03:30", "2024-05-01T13:00:00z", 1'800'000},
      {"2024-05-01 10:00:01+00:00", "2024-05-01t10:00:00+00:00", 1000},
      {"2024-03-01T00:00:00+00:00", "2024-02-28T00:00:00+00:00", 2ull * 86'400'000},
      {"2024-05-01T10:00:00.123456789+00:00", "2024-05-01T10:00:00.000000001+00:00", 123},
      {std::nullopt, "2024-05-01T10:00:00+00:00", std::nullopt},
      {"2024-05-01T10:00:00", "2024-05-01T09:00:00+00:00", std::nullopt},
      {"2024-02-30T10:00:00+00:00", "2024-01-01T00:00:00+00:00", std::nullopt},
      {"2024-05-01T10:00:00+00:00", "ayer", std::nullopt},
      {"2024-05-01T10:00:00.+00:00", "2024-05-01T09:00:00+00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elapsed_ms_between(c.end, c.start), c.expected) << c.end.value_or("(none)") << " - " << c.start;
  }
}

TEST_F(SessionBookkeepingTest, QueryCountStatements) {
  // Three assets, one of them a video; b is then marked removed for the session.
  const std::string a = add_asset(catalog_, "/fotos/a.jpg", "a.jpg");
  const std::string b = add_asset(catalog_, "/fotos/b.jpg", "b.jpg");
  const std::string v = add_asset(catalog_, "/fotos/v.mp4", "v.mp4", "VIDEO");
  exec_bound(db_, "INSERT INTO session_removed_assets VALUES (?1, ?2, 't')", session_, b);
  exec_bound(db_,
             "INSERT INTO analyses VALUES (?2, ?1, '{}', 'x', 'x', '1', '1', 't', 40), "
             "(?3, ?1, '{}', 'x', 'x', '1', '1', 't', 60);"
             "",
             session_, a, b);
  exec_bound(db_,
             "INSERT INTO scores VALUES (?2, ?1, 0.9, '{}', 1, '[]', '2', 't'), (?3, ?1, 0.2, '{}', 0, '[]', "
             "'2', 't')",
             session_, a, b);
  exec_bound(db_,
             "INSERT INTO decisions VALUES (?2, ?1, 'REJECTED', 1, 0.9, '2', 't'), (?3, ?1, 'ACCEPTED', 1, "
             "0.2, '2', "
             "'t'), (?4, ?1, 'UNDECIDED', 0, 0, '2', 't')",
             session_, a, b, v);
  // Only the first ingest run names the session in its last column; the run with a NULL session
  // and 5 ms must not add to IngestElapsedMs.
  exec_bound(db_,
             "INSERT INTO ingest_runs VALUES ('r1', ?2, 't', 't', 0, 0, 0, 0, 0, 0, 0, 0, 700, '0', ?1), "
             "('r2', ?2, 't', 't', 0, 0, 0, 0, 0, 0, 0, 0, 5, '0', NULL)",
             session_, catalog_);
  // Exported adds the second count column of both exports, the failed one included: 12 + 2 = 14.
  exec_bound(db_,
             "INSERT INTO exports VALUES ('e1', ?1, '/o', 'COMPLETE', 12, 12, 0, 0, 1, 's', 'f', 1), "
             "('e2', ?1, '/o', 'FAILED', 3, 2, 0, 1, 1, 's', 'f', 1)",
             session_);
  // Rows of another session never count.
  exec_bound(db_, "INSERT INTO analyses VALUES (?2, ?1, '{}', 'x', 'x', '1', '1', 't', 1000)", other_, a);

  struct Case {
    SessionCount count;
    std::uint64_t expected;
  };
  // The analysis durations 40 + 60 give 100, so the removed asset's analysis still counts there,
  // while the other session's 1000 ms row does not.
  const Case cases[] = {
      {SessionCount::Assets, 2},
      {SessionCount::Analysed, 2},
      {SessionCount::Scored, 2},
      {SessionCount::Recommended, 1},
      {SessionCount::Accepted, 1},
      {SessionCount::Rejected, 1},
      {SessionCount::Overrides, 1},
      {SessionCount::AnalysisDurationMs, 100},
      {SessionCount::IngestElapsedMs, 700},
      {SessionCount::Exported, 14},
  };
  for (const Case& c : cases) {
    // The enum is printed as its integer so that a failing case can be identified.
    EXPECT_EQ(query_count(db_, c.count, id_of(session_)), c.expected) << static_cast<int>(c.count);
  }

  // A session with no catalogue and no rows counts zero for both assets and exports.
  const std::string lone = add_session(std::nullopt, std::nullopt);
  EXPECT_EQ(query_count(db_, SessionCount::Assets, id_of(lone)), 0u);
  EXPECT_EQ(query_count(db_, SessionCount::Exported, id_of(lone)), 0u);

  // A sum that comes out negative reads as 0.
  exec_bound(db_, "UPDATE analyses SET duration_ms = -500 WHERE session_id = ?1", session_);
  // Two rows of -500 sum to -1000, which is clamped to 0 rather than wrapping in the unsigned
  // result.
  EXPECT_EQ(query_count(db_, SessionCount::AnalysisDurationMs, id_of(session_)), 0u);
}

}  // namespace
}  // namespace lumivane::catalog
