/*
 * Tests the session commands end to end through SessionFixture. Each test seeds catalogue, session
 * and asset rows by SQL, then runs a command with value() or call(). It checks the JSON answer
 * and, where it matters, the stored rows read back with scalar(). GoogleTest builds a new fixture
 * for every TEST_F, so the identifier constants below are reused freely across tests.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/core/timestamp.h"
#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

using core::write_json;
using nlohmann::ordered_json;
using testing::kAssetUnavailable;
using testing::SessionFixture;

constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kCatalog = "cccccccc-0000-4000-8000-000000000001";
constexpr const char* kOtherCatalog = "cccccccc-0000-4000-8000-000000000002";
constexpr const char* kPhoto1 = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr const char* kPhoto2 = "bbbbbbbb-0000-4000-8000-000000000002";
// In RemoveAssets, kForeign sits in kOtherCatalog so the session cannot reach it; in Metrics it is
// added to kCatalog as a video.
constexpr const char* kForeign = "bbbbbbbb-0000-4000-8000-000000000009";

// An empty subclass, so these tests get their own suite name.
class SessionCommands : public SessionFixture {};

// ordered_json keeps insertion order, so collecting the keys checks the field order of the answer,
// not just which fields exist.
TEST_F(SessionCommands, CreateAnswersTheNewSessionInColumnOrder) {
  const ordered_json made = value("session_create", {{"name", "  Boda  "}});
  std::vector<std::string> keys;
  for (const auto& [key, _] : made.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ownerId", "catalogId", "name", "status", "createdAt",
                                            "updatedAt", "pipelineVersion", "appVersion"}));
  EXPECT_EQ(made["name"], "Boda");
  EXPECT_TRUE(made["ownerId"].is_null());
  EXPECT_TRUE(made["catalogId"].is_null());
  EXPECT_EQ(made["status"], "DRAFT");
  // A new session gets one timestamp for both createdAt and updatedAt.
  EXPECT_EQ(made["createdAt"], made["updatedAt"]);
  EXPECT_EQ(made["pipelineVersion"], "1");
  EXPECT_EQ(made["appVersion"], "0.1.1");
  // What is stored reads back the same.
  EXPECT_EQ(value("session_get", {{"sessionId", made["id"]}}), made);

  // With no one signed in the owner is null; after sign_in the subject becomes the ownerId of
  // later sessions.
  sign_in("subject-1");
  EXPECT_EQ(value("session_create", {{"name", "x"}})["ownerId"], "subject-1");
}

TEST_F(SessionCommands, BlankNameGetsTheDatedDefault) {
  // The last blank is an ideographic space plus a tab, so trimming must treat more than ASCII
  // spaces as blank.
  for (const char* blank : {"", "   ", "\u3000\t"}) {
    // The first 10 characters of an RFC 3339 stamp are the date, e.g. "2026-01-01", which is the
    // suffix the default name is expected to carry.
    const std::string today = core::rfc3339_text(core::now_utc()).substr(0, 10);
    const ordered_json made = value("session_create", {{"name", blank}});
    EXPECT_EQ(made["name"], "Session " + today) << blank;
  }
}

// Upper case, braces, a urn:uuid prefix and the bare 32-digit form must all find the stored row
// and answer its lower-case id.
TEST_F(SessionCommands, IdentifierFormsAreAcceptedAndAnsweredLowerCase) {
  add_session(kSession, std::nullopt, std::nullopt);
  for (const char* form :
       {"AAAAAAAA-0000-4000-8000-000000000001", "{aaaaaaaa-0000-4000-8000-000000000001}",
        "urn:uuid:aaaaaaaa-0000-4000-8000-000000000001", "aaaaaaaa000040008000000000000001"}) {
    EXPECT_EQ(value("session_get", {{"sessionId", form}})["id"], kSession) << form;
  }
}

// Session i is stamped i seconds after midnight (i=249 gives 00:04:09). Newest-first with a cap of
// 200 therefore starts at 249 and ends at 249-199 = 50.
TEST_F(SessionCommands, ListAnswersTheTwoHundredNewest) {
  for (int i = 0; i < 250; ++i) {
    // 36 characters plus the terminating NUL.
    char id[37];
    char stamp[40];
    std::snprintf(id, sizeof id, "aaaaaaaa-0000-4000-8000-%012d", i);
    std::snprintf(stamp, sizeof stamp, "2026-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
    add_session(id, std::nullopt, std::nullopt, stamp);
  }
  const ordered_json list = value("session_list");
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front()["id"], "aaaaaaaa-0000-4000-8000-000000000249");
  EXPECT_EQ(list.back()["id"], "aaaaaaaa-0000-4000-8000-000000000050");
}

// The second session's later updated_at puts it ahead of kSession until a real rename moves
// kSession's updatedAt.
TEST_F(SessionCommands, RenameTrimsAndBlankChangesNothing) {
  add_session(kSession, std::nullopt, std::nullopt);
  add_session("aaaaaaaa-0000-4000-8000-000000000002", std::nullopt, std::nullopt,
              "2026-06-01T00:00:00+00:00");

  // A whitespace-only name answers false and must leave both the seeded name "p" and updatedAt at
  // kStamp.
  EXPECT_EQ(value("session_rename", {{"sessionId", kSession}, {"name", "  \t "}}), false);
  const ordered_json before = value("session_get", {{"sessionId", kSession}});
  EXPECT_EQ(before["updatedAt"], kStamp);
  EXPECT_EQ(before["name"], "p");

  EXPECT_EQ(value("session_rename", {{"sessionId", kSession}, {"name", " Bautizo "}}), true);
  const ordered_json list = value("session_list");
  // kSession being first in the list shows the successful rename also changed updatedAt, and the
  // list orders by it.
  EXPECT_EQ(list[0]["id"], kSession);
  EXPECT_EQ(list[0]["name"], "Bautizo");
  EXPECT_NE(list[0]["updatedAt"], kStamp);
}

// A status is accepted either as a bare string or as a one-key object whose value is null.
TEST_F(SessionCommands, StatusArgumentForms) {
  add_session(kSession, std::nullopt, std::nullopt);
  EXPECT_TRUE(value("session_set_status", {{"sessionId", kSession}, {"status", "ARCHIVED"}}).is_null());
  EXPECT_EQ(value("session_get", {{"sessionId", kSession}})["status"], "ARCHIVED");
  // An archived session is still listed and can be brought back.
  EXPECT_EQ(value("session_list").size(), 1u);
  value("session_set_status", {{"sessionId", kSession}, {"status", {{"REVIEWING", nullptr}}}});
  EXPECT_EQ(value("session_get", {{"sessionId", kSession}})["status"], "REVIEWING");

  // These are refused: lower case, an object with a non-null value, a number, and an object with
  // two keys.
  for (const ordered_json& bad : {ordered_json("archived"), ordered_json({{"ARCHIVED", 1}}), ordered_json(3),
                                  ordered_json({{"ARCHIVED", nullptr}, {"DRAFT", nullptr}})}) {
    auto answer = call("session_set_status", {{"sessionId", kSession}, {"status", bad}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->resolved) << bad;
    // An argument error is the host's plain text, not a command error.
    ASSERT_TRUE(answer->value.is_string()) << answer->value;
    EXPECT_NE(answer->value.get<std::string>().find("invalid args `status` for command `session_set_status`"),
              std::string::npos);
  }
  // No refused call may have changed the stored status.
  EXPECT_EQ(value("session_get", {{"sessionId", kSession}})["status"], "REVIEWING");
}

// The cases share one database and run in order, so rows_after is the running count of removal
// rows for kSession.
TEST_F(SessionCommands, RemoveAssets) {
  add_catalog(kCatalog);
  add_catalog(kOtherCatalog);
  add_session(kSession, std::string(kCatalog), std::nullopt);
  add_session("aaaaaaaa-0000-4000-8000-000000000002", std::nullopt, std::nullopt);
  add_asset(kPhoto1, kCatalog, "/cards/a/1.jpg");
  add_asset(kPhoto2, kCatalog, "/cards/a/2.jpg");
  add_asset(kForeign, kOtherCatalog, "/cards/b/9.jpg");
  // Counts only kSession's removal rows, so the removal made for the second session does not show
  // here.
  const auto removed = [&] {
    return scalar("SELECT COUNT(*) FROM session_removed_assets WHERE session_id = ?1", {kSession});
  };

  // answer is compared with write_json of the value, so a count reads "1" and a rejection reads as
  // compact JSON.
  struct Case {
    const char* session;
    std::vector<std::string> ids;
    std::string answer;  // the value, or the rejection
    std::string rows_after;
  };
  // Trace: an empty list removes 0. A duplicated kPhoto1 counts once. kPhoto1 again adds nothing.
  // A session without a catalogue removes nothing. An unknown id, a foreign asset or a malformed
  // id is refused, and kPhoto2 listed beside it stays unremoved.
  const Case cases[] = {
      {kSession, {}, "0", "0"},
      {kSession, {kPhoto1, kPhoto1}, "1", "1"},
      {kSession, {kPhoto1}, "0", "1"},
      {"aaaaaaaa-0000-4000-8000-000000000002", {kPhoto2, kForeign}, "0", "1"},  // no catalogue
      {kSession, {kPhoto2, "bbbbbbbb-0000-4000-8000-00000000ffff"}, kAssetUnavailable, "1"},
      {kSession, {kPhoto2, kForeign}, kAssetUnavailable, "1"},
      {kSession,
       {kPhoto2, "nope"},
       R"({"code":"INVALID_INPUT","message":"Ese identificador de archivo no es válido."})",
       "1"},
  };
  for (const Case& c : cases) {
    auto answer = call("session_remove_assets", {{"sessionId", c.session}, {"assetIds", c.ids}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(write_json(answer->value), c.answer) << ::testing::PrintToString(c.ids);
    EXPECT_EQ(removed(), c.rows_after);
  }
  // Only the link goes: the photo's row stays.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM assets"), "3");
}

// A session with no catalogue reports all zeros and a null timeToResultMs.
TEST_F(SessionCommands, Metrics) {
  const std::string fresh = write_json(ordered_json::parse(
      R"({"assets":0,"analysed":0,"scored":0,"recommended":0,"accepted":0,"rejected":0,"overrides":0,)"
      R"("exported":0,"analysisMs":0,"timeToResultMs":null})"));
  add_session("aaaaaaaa-0000-4000-8000-000000000002", std::nullopt, std::nullopt);
  EXPECT_EQ(write_json(value("session_metrics", {{"sessionId", "aaaaaaaa-0000-4000-8000-000000000002"}})),
            fresh);

  add_catalog(kCatalog);
  add_session(kSession, std::string(kCatalog), std::nullopt);
  add_asset(kPhoto1, kCatalog, "/cards/a/1.jpg");
  add_asset(kPhoto2, kCatalog, "/cards/a/2.jpg");
  add_asset(kForeign, kCatalog, "/cards/a/v.mp4", "VIDEO");
  // Both photos get an analysis whose last column is 40 and a recommended score of 0.7.
  for (const char* photo : {kPhoto1, kPhoto2}) {
    sql("INSERT INTO analyses VALUES (?1, ?2, '{}', 'LOCAL_DETERMINISTIC', 'local-deterministic', '3', '1', "
        "?3, "
        "40)",
        {photo, kSession, kStamp});
    sql("INSERT INTO scores VALUES (?1, ?2, 0.7, '{}', 1, '[]', '2', ?3)", {photo, kSession, kStamp});
  }
  // Rejecting a photo that was recommended counts as both a rejection and an override.
  sql("INSERT INTO decisions (asset_id, session_id, verdict, recommended, score_at_decision, scorer_version, "
      "decided_at) VALUES (?1, ?2, 'REJECTED', 1, 0.7, '2', ?3)",
      {kPhoto1, kSession, kStamp});
  sql("INSERT INTO ingest_runs VALUES ('r1', ?1, ?2, ?2, 2, 2, 0, 0, 0, 0, 0, 0, 20, '0.1.1', ?3)",
      {kCatalog, kStamp, kSession});
  // With kPhoto2 removed, assets drops to 2 (kPhoto1 and the video), while analysed, scored and
  // recommended still count both photos' rows. analysisMs 100 matches the two analyses' 40 each
  // plus the ingest run's 20.
  value("session_remove_assets", {{"sessionId", kSession}, {"assetIds", {kPhoto2}}});
  EXPECT_EQ(write_json(value("session_metrics", {{"sessionId", kSession}})),
            R"({"assets":2,"analysed":2,"scored":2,"recommended":2,"accepted":0,"rejected":1,"overrides":1,)"
            R"("exported":0,"analysisMs":100,"timeToResultMs":null})");

  // A finished folder export of 12 files, 90 seconds after the session was made.
  sql("INSERT INTO exports VALUES ('e1', ?1, '/out', 'COMPLETE', 12, 12, 0, 0, 1200, ?2, "
      "'2026-01-01T00:01:30+00:00', 90000)",
      {kSession, kStamp});
  // The export row is COMPLETE with 12 files, and its last column is 90000. The session was
  // created at kStamp (00:00:00) and the export finished at 00:01:30, which is 90 s.
  const ordered_json after = value("session_metrics", {{"sessionId", kSession}});
  EXPECT_EQ(after["exported"], 12);
  EXPECT_EQ(after["timeToResultMs"], 90000);
}

}  // namespace
}  // namespace lumivane::desktop
