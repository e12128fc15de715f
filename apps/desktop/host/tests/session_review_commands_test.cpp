/*
 * Tests curation, the review list and verdicts over one seeded catalogue. It holds two exact
 * copies, a dark photo, a measured but unscored photo, and an audio file with a stray score row.
 * There is also a session without a catalogue and an asset in another catalogue. SetUp writes
 * analyses and scores directly. Tests then check the exact JSON of session_curate, the order and
 * shape of session_review, and the snapshot stored by session_decide. They also check that
 * refusals and a failed update leave stored rows unchanged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/core/measurement.h"
#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

using core::write_json;
using nlohmann::ordered_json;
using testing::kAssetUnavailable;
using testing::LogCapture;
using testing::SessionFixture;

constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kBare = "aaaaaaaa-0000-4000-8000-000000000002";
constexpr const char* kCatalog = "cccccccc-0000-4000-8000-000000000001";
constexpr const char* kOtherCatalog = "cccccccc-0000-4000-8000-000000000002";
// kA to kSong live in kCatalog; kForeign lives in kOtherCatalog, out of reach of kSession.
constexpr const char* kA = "bbbbbbbb-0000-4000-8000-00000000000a";
constexpr const char* kB = "bbbbbbbb-0000-4000-8000-00000000000b";
constexpr const char* kC = "bbbbbbbb-0000-4000-8000-00000000000c";
constexpr const char* kSignalsOnly = "bbbbbbbb-0000-4000-8000-00000000000d";
constexpr const char* kSong = "bbbbbbbb-0000-4000-8000-00000000000e";
constexpr const char* kForeign = "bbbbbbbb-0000-4000-8000-0000000000ff";

// ordered_json keeps insertion order, so the vector lists an answer's fields in the order they
// were sent.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : object.items()) keys.push_back(key);
  return keys;
}

// a.jpg and b.jpg: copies (same content); c.jpg: dark; d.jpg measured but never scored; song.mp3 never
// measured, its score row (a leftover) recommended.
class SessionReview : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    add_catalog(kCatalog);
    add_catalog(kOtherCatalog);
    add_session(kSession, kCatalog, std::nullopt);
    add_session(kBare, std::nullopt, std::nullopt);
    add_asset(kA, kCatalog, "/card/a.jpg");
    add_asset(kB, kCatalog, "/card/b.jpg");
    add_asset(kC, kCatalog, "/card/c.jpg");
    add_asset(kSignalsOnly, kCatalog, "/card/d.jpg");
    add_asset(kSong, kCatalog, "/card/song.mp3", "AUDIO");
    add_asset(kForeign, kOtherCatalog, "/other/x.jpg");
    // c and d get unique content hashes; a and b keep the shared hash from add_asset, which makes
    // them exact copies.
    sql("UPDATE assets SET content_hash = id WHERE id IN (?1, ?2)", {kC, kSignalsOnly});
    measure(kA, 0.45, 0.9, "1");
    measure(kB, 0.45, 0.6, "0");
    measure(kC, 0.05, 0.5, "1");
    // d gets an analysis but no score row; the song gets a score row but no analysis.
    sql("INSERT INTO analyses VALUES (?1, ?2, ?3, 'LOCAL', 'local', '3', '1', ?4, 40)",
        {kSignalsOnly, kSession, signals_text(0.45, "ffffffffffffffff"), kStamp});
    sql("INSERT INTO scores VALUES (?1, ?2, 0.3, '{\"sharpness\":0,\"exposure\":0,\"contrast\":0}', 1, '[]', "
        "'2', "
        "?3)",
        {kSong, kSession, kStamp});
  }

  // Only sharpness, mean luma and the perceptual hash are set; everything else is left at
  // ImageSignals defaults.
  static std::string signals_text(double luma, const std::string& hash) {
    core::ImageSignals s;
    s.sharpness = 0.8;
    s.mean_luma = luma;
    s.perceptual_hash = hash;
    return core::write_image_signals(s);
  }

  void measure(const std::string& asset, double luma, double score, const std::string& recommended) {
    // c gets a perceptual hash unlike a's and b's, so only a and b can be grouped as look-alikes.
    sql("INSERT INTO analyses VALUES (?1, ?2, ?3, 'LOCAL', 'local', '3', '1', ?4, 40)",
        {asset, kSession, signals_text(luma, asset == kC ? "ffffffff00000000" : "0000000000000000"), kStamp});
    sql("INSERT INTO scores VALUES (?1, ?2, ?3, '{\"sharpness\":0.8,\"exposure\":1,\"contrast\":0.5}', ?4, "
        "'[\"Nítida\"]', '2', ?5)",
        {asset, kSession, std::to_string(score), recommended, kStamp});
  }

  std::string recommended(const std::string& asset) {
    return scalar("SELECT recommended FROM scores WHERE session_id = ?1 AND asset_id = ?2",
                  {kSession, asset});
  }
};

// a (0.9) beats b (0.6) in group 1, and b is an exact copy because the content hashes match. c,
// with mean luma 0.05, is a problem photo. d (no score) and the song (no analysis) stay out of
// items and make up unanalysed 2.
TEST_F(SessionReview, CurateStoresRecommendationsAndAnswersTheReport) {
  const ordered_json report = value("session_curate", {{"sessionId", kSession}});
  EXPECT_EQ(write_json(report),
            std::string(R"({"items":[)") + R"({"assetId":")" + kA +
                R"(","bucket":"GOOD","groupId":1,"isGroupBest":true,"issues":[],"betterThanMe":null,)"
                R"("exactCopy":false,"note":"La mejor de 2 tomas parecidas: se recomienda conservarla."},)"
                R"({"assetId":")" +
                kB +
                R"(","bucket":"REPEATED","groupId":1,"isGroupBest":false,"issues":[],)"
                R"("betterThanMe":")" +
                kA +
                R"(","exactCopy":true,"note":"Copia idéntica de a.jpg."},)"
                R"({"assetId":")" +
                kC +
                R"(","bucket":"PROBLEM","groupId":null,"isGroupBest":false,)"
                R"("issues":["UNDEREXPOSED"],"betterThanMe":null,"exactCopy":false,)"
                R"("note":"Subexpuesta: demasiado oscura, se pierden detalles en las sombras."}],)"
                R"("groups":[{"id":1,"members":[")" +
                kA + R"(",")" + kB + R"("],"best":")" + kA +
                R"(","allIdentical":true,"allFaulty":false}],)"
                R"("good":1,"repeated":1,"problems":1,"unanalysed":2})");
  EXPECT_EQ(recommended(kA), "1");
  EXPECT_EQ(recommended(kB), "0");
  // c was stored as recommended ("1" in SetUp), so curation rewrote it to 0.
  EXPECT_EQ(recommended(kC), "0");
  EXPECT_EQ(recommended(kSong), "1");  // not analysed: left alone
}

// The trigger aborts any update of b's score row. Setting a to 0 first makes a kept update of a
// visible as "1".
TEST_F(SessionReview, AFailedUpdateChangesNoRecommendation) {
  // b.jpg comes after a.jpg in report order, so a.jpg's update has already run when b.jpg's fails.
  sql("CREATE TRIGGER refuse_b BEFORE UPDATE ON scores WHEN new.asset_id = '" + std::string(kB) +
      "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  sql("UPDATE scores SET recommended = 0 WHERE asset_id = ?1", {kA});
  LogCapture log;
  EXPECT_EQ(
      rejection("session_curate", {{"sessionId", kSession}}),
      R"({"code":"LOCAL_RESOURCE","message":"No se pudo completar la operación con archivos o con el )"
      R"(catálogo. Revisa la carpeta elegida (que exista y tengas permiso para escribir) e inténtalo de )"
      R"(nuevo."})");
  // a still 0 and c still 1 show every update of the run was rolled back together.
  EXPECT_EQ(recommended(kA), "0");
  EXPECT_EQ(recommended(kC), "1");
  // The connection is usable afterwards: no transaction was left open.
  sql("DROP TRIGGER refuse_b");
  value("session_curate", {{"sessionId", kSession}});
  EXPECT_EQ(recommended(kA), "1");
}

// Without a catalogue, curation and review answer empty, and any asset is refused as unavailable.
TEST_F(SessionReview, SessionWithoutCatalogue) {
  EXPECT_EQ(write_json(value("session_curate", {{"sessionId", kBare}})),
            R"({"items":[],"groups":[],"good":0,"repeated":0,"problems":0,"unanalysed":0})");
  EXPECT_EQ(write_json(value("session_review", {{"sessionId", kBare}})), "[]");
  EXPECT_EQ(rejection("session_decide", {{"sessionId", kBare}, {"assetId", kA}, {"verdict", "ACCEPTED"}}),
            kAssetUnavailable);
}

TEST_F(SessionReview, ReviewListsPhotosWithScoreAndVerdict) {
  // MAYBE is not one of the three verdicts, so the review reads it back as UNDECIDED.
  sql("INSERT INTO decisions VALUES (?1, ?2, 'MAYBE', 0, 0.5, '2', ?3)", {kC, kSession, kStamp});
  const ordered_json items = value("session_review", {{"sessionId", kSession}});
  // Scored rows by descending value: a 0.9, b 0.6, c 0.5, song 0.3. Then the unscored d.
  ASSERT_EQ(items.size(), 5u);  // scored first by value, then the unscored by name
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item["asset"]["fileName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "song.mp3", "d.jpg"}));
  EXPECT_EQ(keys_of(items[0]), (std::vector<std::string>{"asset", "signals", "score", "verdict"}));
  // The stored exposure component 1 is written back as 1.0.
  EXPECT_EQ(write_json(items[0]["score"]),
            std::string(R"({"assetId":")") + kA + R"(","sessionId":")" + kSession +
                R"(","value":0.9,"components":{"sharpness":0.8,"exposure":1.0,"contrast":0.5},)"
                R"("recommended":true,"reasons":["Nítida"],"scorerVersion":"2","scoredAt":")" +
                kStamp + R"("})");
  EXPECT_TRUE(items[0]["verdict"].is_null());
  EXPECT_EQ(items[2]["verdict"], "UNDECIDED");  // an unknown stored verdict
  EXPECT_TRUE(items[3]["signals"].is_null());
  EXPECT_TRUE(items[4]["score"].is_null());  // measured, never scored
  EXPECT_EQ(items[4]["signals"]["perceptualHash"], "ffffffffffffffff");
}

// Adds 20,000 unscored assets z00001 to z20000, making 20,005 in all. With the 4 scored first,
// then d, the cap of 20,000 leaves room for 19,995 z files, ending at z19995.
TEST_F(SessionReview, ReviewStopsAtTwentyThousandRows) {
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
      "indexed_at) "
      "SELECT printf('dddddddd-0000-4000-8000-%012d', i), ?1, '/bulk/' || i, printf('z%05d.jpg', i), "
      "'IMAGE', "
      "1, 'h' || i, ?2 FROM n",
      {kCatalog, kStamp});
  const ordered_json items = value("session_review", {{"sessionId", kSession}});
  ASSERT_EQ(items.size(), 20000u);
  EXPECT_EQ(items[0]["asset"]["fileName"], "a.jpg");
  EXPECT_EQ(items[19999]["asset"]["fileName"], "z19995.jpg");
}

TEST_F(SessionReview, DecideRecordsTheSnapshotAndReplacesIt) {
  // With no score row, the snapshot falls back to false, 0.0 and an empty scorer version.
  const ordered_json unscored =
      value("session_decide", {{"sessionId", kSession}, {"assetId", kSignalsOnly}, {"verdict", "REJECTED"}});
  EXPECT_EQ(keys_of(unscored), (std::vector<std::string>{"assetId", "sessionId", "verdict", "recommended",
                                                         "scoreAtDecision", "scorerVersion", "decidedAt"}));
  EXPECT_EQ(unscored["recommended"], false);
  EXPECT_EQ(unscored["scoreAtDecision"], 0.0);
  EXPECT_EQ(unscored["scorerVersion"], "");
  EXPECT_EQ(unscored["verdict"], "REJECTED");

  // b's score is marked recommended so the decision snapshot can be told apart from the later
  // curation.
  sql("UPDATE scores SET recommended = 1 WHERE asset_id = ?1", {kB});
  const ordered_json kept =
      value("session_decide", {{"sessionId", kSession}, {"assetId", kB}, {"verdict", "ACCEPTED"}});
  EXPECT_EQ(kept["recommended"], true);
  EXPECT_EQ(kept["scoreAtDecision"], 0.6);
  EXPECT_EQ(kept["scorerVersion"], "2");
  // The stored row must match the answer, including the exact decidedAt text.
  EXPECT_EQ(scalar("SELECT verdict || ' ' || recommended || ' ' || score_at_decision || ' ' || decided_at "
                   "FROM decisions WHERE asset_id = ?1",
                   {kB}),
            "ACCEPTED 1 0.6 " + kept["decidedAt"].get<std::string>());

  // A later curation changes the recommendation (b.jpg is a copy), not the decision's snapshot.
  value("session_curate", {{"sessionId", kSession}});
  // b is a copy, so curation drops its score's recommendation; the decision row keeps its own
  // snapshot of 1.
  EXPECT_EQ(recommended(kB), "0");
  EXPECT_EQ(scalar("SELECT recommended FROM decisions WHERE asset_id = ?1", {kB}), "1");

  // A second verdict for b replaces the first row rather than adding one.
  value("session_decide", {{"sessionId", kSession}, {"assetId", kB}, {"verdict", "UNDECIDED"}});
  const ordered_json items = value("session_review", {{"sessionId", kSession}});
  EXPECT_EQ(items[1]["asset"]["fileName"], "b.jpg");
  EXPECT_EQ(items[1]["verdict"], "UNDECIDED");
  EXPECT_EQ(scalar("SELECT count(*) FROM decisions WHERE asset_id = ?1", {kB}), "1");
}

// A foreign asset and an unknown one get the same refusal, and neither stores a decision.
TEST_F(SessionReview, DecideRefusals) {
  EXPECT_EQ(
      rejection("session_decide", {{"sessionId", kSession}, {"assetId", kForeign}, {"verdict", "ACCEPTED"}}),
      kAssetUnavailable);
  EXPECT_EQ(rejection("session_decide", {{"sessionId", kSession},
                                         {"assetId", "bbbbbbbb-0000-4000-8000-000000000777"},
                                         {"verdict", "ACCEPTED"}}),
            kAssetUnavailable);
  EXPECT_EQ(scalar("SELECT count(*) FROM decisions"), "0");
  // A lower-case verdict fails argument parsing, so the rejection is the host's quoted text rather
  // than a command error.
  EXPECT_EQ(
      rejection("session_decide", {{"sessionId", kSession}, {"assetId", kA}, {"verdict", "accepted"}}),
      "\"invalid args `verdict` for command `session_decide`: unknown variant `accepted`, expected one of "
      "`ACCEPTED`, `REJECTED`, `UNDECIDED`\"");
  // The session identifier is checked first: with both invalid, the project message comes back.
  EXPECT_EQ(
      rejection("session_decide", {{"sessionId", "nope"}, {"assetId", "nope"}, {"verdict", "ACCEPTED"}}),
      R"({"code":"INVALID_INPUT","message":"Ese identificador de proyecto no es válido."})");
  EXPECT_EQ(
      rejection("session_decide", {{"sessionId", kSession}, {"assetId", "nope"}, {"verdict", "ACCEPTED"}}),
      R"({"code":"INVALID_INPUT","message":"Ese identificador de archivo no es válido."})");
}

// The verdict for a removed photo is still stored, but the review list no longer includes that
// photo.
TEST_F(SessionReview, DecideOnARemovedPhotoIsStoredButNotListed) {
  value("session_remove_assets", {{"sessionId", kSession}, {"assetIds", {kC}}});
  value("session_decide", {{"sessionId", kSession}, {"assetId", kC}, {"verdict", "REJECTED"}});
  EXPECT_EQ(scalar("SELECT verdict FROM decisions WHERE asset_id = ?1", {kC}), "REJECTED");
  for (const auto& item : value("session_review", {{"sessionId", kSession}})) {
    EXPECT_NE(item["asset"]["id"], kC);
  }
}

}  // namespace
}  // namespace lumivane::desktop
