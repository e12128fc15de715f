/*
 * Checks the video repository: reading the marks of a video asset and storing video projects.
 * Marks are written with the table's check constraints switched off, so out-of-range and unknown
 * values reach the reader. The reader must order marks by start, then by creation time, and clamp
 * or fall back where it can. Project writes go through upsert_video_project, which limits the body
 * by bytes, requires exactly one JSON value and refuses to overwrite a project that belongs to
 * another session. Its outer result reports errors, and the inner bool reports whether anything
 * was stored.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/video_repository.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using testing::exec;
using testing::exec_bound;
using testing::id_of;
using testing::scalar;
using testing::scalar_text;

class VideoRepositoryTest : public testing::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // Each test gets one video asset in its own catalogue; marks are attached to it.
    video_ = add_asset(add_catalog("/clips"), "/clips/a.mp4", "a.mp4", "VIDEO");
  }

  // start_sql and end_sql are spliced in raw, so a test can pass NULL, negatives or text.
  void mark(const std::string& id, const std::string& kind, const std::string& start_sql,
            const std::string& end_sql, const std::string& created_at) {
    // The table's checks would refuse some of the odd rows the reader must cope with; they are written with
    // the checks switched off, as another writer could have left them.
    exec(db_, "PRAGMA ignore_check_constraints = ON");
    exec_bound(db_,
               "INSERT INTO video_marks (id, asset_id, kind, start_ms, end_ms, label, created_at) VALUES "
               "(?1, ?2, ?3, " +
                   start_sql + ", " + end_sql + ", 'l', ?4)",
               id, video_, kind, created_at);
    // Switched back so that later writes are checked again.
    exec(db_, "PRAGMA ignore_check_constraints = OFF");
  }

  std::string video_;
};

TEST_F(VideoRepositoryTest, MarksComeByStartThenCreationWithLenientKindsAndTimes) {
  mark("m-late", "RANGE", "1000", "2500", "2024-05-01T10:00:02+00:00");
  mark("m-early", "FRAME", "1000", "NULL", "2024-05-01T10:00:01+00:00");
  mark("m-first", "SCENE", "0", "NULL", "2024-05-01T10:00:05+00:00");
  mark("m-negative", "RANGE", "-40", "-10", "2024-05-01T10:00:03+00:00");
  // A second video with no marks, so the listing below must select by asset.
  add_asset(add_catalog("/otro"), "/otro/b.mp4", "b.mp4", "VIDEO");

  auto marks = list_video_marks(db_, id_of(video_));
  ASSERT_TRUE(marks) << catalog_error_text(marks.error());
  ASSERT_EQ(marks->size(), 4u);
  // m-negative sorts first on its raw start of -40, then reads back with its start clamped to 0
  // and its negative end dropped.
  const core::VideoMark& negative = (*marks)[0];
  EXPECT_EQ(negative.id, "m-negative");
  EXPECT_EQ(negative.start_ms, 0u);
  EXPECT_EQ(negative.end_ms, std::nullopt);
  // The unknown kind "SCENE" reads as Frame rather than failing.
  EXPECT_EQ((*marks)[1], (core::VideoMark{"m-first", id_of(video_), core::VideoMarkKind::Frame, 0,
                                          std::nullopt, "l", "2024-05-01T10:00:05+00:00"}));
  // m-early and m-late share start 1000; the earlier created_at goes first.
  EXPECT_EQ((*marks)[2].id, "m-early");
  EXPECT_EQ((*marks)[3], (core::VideoMark{"m-late", id_of(video_), core::VideoMarkKind::Range, 1000, 2500,
                                          "l", "2024-05-01T10:00:02+00:00"}));
  // An unknown asset gives an empty list, not an error.
  EXPECT_TRUE(list_video_marks(db_, core::new_identifier())->empty());
}

TEST_F(VideoRepositoryTest, MarkWithATextEndFailsTheList) {
  // A text end cannot be read as a number and fails the whole list.
  mark("m", "RANGE", "0", "'later'", "t");
  auto marks = list_video_marks(db_, id_of(video_));
  ASSERT_FALSE(marks);
  EXPECT_EQ(std::get<SqliteError>(marks.error().value).kind, SqliteError::Kind::InvalidColumnType);
}

// A JSON text of exactly `size` bytes: a string value padded with a two-byte character where it fits.
std::string json_body_of_size(std::size_t size) {
  std::string body = "\"";
  // For a size of 5: after the opening quote one ñ (two bytes) fits, then one 'a', and the closing
  // quote makes five bytes.
  while (body.size() + 1 < size) {
    body += (size - body.size() - 1 >= 2) ? "ñ" : "a";
  }
  body += "\"";
  return body;
}

TEST_F(VideoRepositoryTest, ProjectBodySizeLimitCountsBytes) {
  // The limit is 786,432 bytes. The padded body holds far fewer characters than that, so only a
  // byte count reaches the limit.
  const std::string at_limit = json_body_of_size(kMaxProjectBodyBytes);
  ASSERT_EQ(at_limit.size(), 786'432u);
  auto stored = upsert_video_project(db_, "p1", "s1", "Boda", at_limit);
  ASSERT_TRUE(stored) << catalog_error_text(stored.error());
  EXPECT_TRUE(*stored);
  // The length of the blob cast counts stored bytes, confirming that nothing was trimmed.
  EXPECT_EQ(scalar(db_, "SELECT length(CAST(body AS BLOB)) FROM video_projects WHERE id = 'p1'"), 786'432);

  const std::string over = json_body_of_size(kMaxProjectBodyBytes + 1);
  ASSERT_EQ(over.size(), 786'433u);
  // One byte over is refused with InvalidInput, and the stored row keeps its earlier name.
  auto refused = upsert_video_project(db_, "p1", "s1", "Otro", over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            CatalogError(core::CoreError{core::CoreErrorKind::InvalidInput, "the project is too large"}));
  EXPECT_EQ(catalog_error_to_ipc(refused.error()).code, core::IpcErrorCode::InvalidInput);
  EXPECT_EQ(scalar_text(db_, "SELECT name FROM video_projects WHERE id = 'p1'"), "Boda");
}

TEST_F(VideoRepositoryTest, ProjectBodyMustBeExactlyOneJsonValue) {
  struct Case {
    std::string body;
    bool accepted;
  };
  // Whitespace around a single value and bare scalars are accepted; a second value, trailing text,
  // empty input and single-quoted keys are refused.
  const Case cases[] = {
      {"null", true},
      {"[]", true},
      {" \n{\"tracks\":[]}\t ", true},
      {"3.5", true},
      {"{\"a\":1} {}", false},
      {"{\"a\":1}x", false},
      {"", false},
      {"{'a':1}", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "p" + std::to_string(n++);
    auto result = upsert_video_project(db_, id, "s1", "n", c.body);
    EXPECT_EQ(result.has_value(), c.accepted) << c.body;
    if (!c.accepted) {
      // Refusals report MetadataEncode, with the metadata encoding message prefix.
      EXPECT_EQ(result.error().kind(), CatalogErrorKind::MetadataEncode) << c.body;
      EXPECT_THAT(catalog_error_text(result.error()),
                  ::testing::StartsWith("failed to encode asset metadata: "));
    } else {
      // Stored byte for byte.
      EXPECT_EQ(scalar_text(db_, "SELECT body FROM video_projects WHERE id = '" + id + "'"), c.body);
    }
  }
}

TEST_F(VideoRepositoryTest, SavingUnderAnotherSessionsIdIsRefusedAndChangesNothing) {
  exec(db_,
       "INSERT INTO video_projects VALUES ('p1', 's1', 'Boda', '{}', '2024-01-01T00:00:00+00:00', "
       "'2024-01-01T00:00:00+00:00')");
  // Another session's id is refused with a successful false, and name, body and session stay as
  // they were.
  auto foreign = upsert_video_project(db_, "p1", "s2", "Robado", "[1]");
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);
  EXPECT_EQ(scalar_text(db_, "SELECT name || body || session_id FROM video_projects WHERE id = 'p1'"),
            "Boda{}s1");

  // Under the same session, name and body are replaced and updated_at moves, while created_at is
  // kept.
  auto same = upsert_video_project(db_, "p1", "s1", "Boda final", "[2]");
  ASSERT_TRUE(same);
  EXPECT_TRUE(*same);
  auto row =
      db_.query_one("SELECT " + std::string(kVideoProjectColumns) + " FROM video_projects WHERE id = 'p1'",
                    video_project_from_row);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "Boda final");
  EXPECT_EQ(row->body, "[2]");
  EXPECT_NE(row->updated_at, "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(scalar_text(db_, "SELECT created_at FROM video_projects WHERE id = 'p1'"),
            "2024-01-01T00:00:00+00:00");

  // A new id is inserted with created_at equal to updated_at.
  auto fresh = upsert_video_project(db_, "p2", "s2", "Nuevo", "{}");
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(*fresh);
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM video_projects WHERE id = 'p2' AND created_at = updated_at"),
            1);
}

TEST_F(VideoRepositoryTest, ProjectRowWithANullColumnFailsTheListing) {
  exec(db_, "INSERT INTO video_projects VALUES ('p1', 's1', 'n', '{}', 't', 't')");
  // The fifth selected column is NULL, so video_project_from_row fails at column 4.
  auto row =
      db_.query_one("SELECT id, session_id, name, body, NULL FROM video_projects", video_project_from_row);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().kind, SqliteError::Kind::InvalidColumnType);
  EXPECT_EQ(row.error().column, 4);
}

}  // namespace
}  // namespace lumivane::catalog
