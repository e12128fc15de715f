/*
 * Covers how sessions are read and guarded: which viewer may see a session, how stored rows map to
 * core::Session, the session id parser, and the per-session asset view. session_for_owner returns
 * an outer success wrapping an optional that is empty when the session is hidden or missing.
 * load_owned_session instead turns a hidden session into a user-facing InvalidInput error. The
 * view fixture writes scores, analyses and decisions for two sessions over one catalogue and reads
 * session_asset_rows back, checking row order, which assets are listed, how the view's columns
 * decode, and which malformed values fail the whole view rather than a single field.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/catalog/sessions_repository.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using ::testing::ElementsAre;
using testing::exec;
using testing::exec_bound;
using testing::id_of;

// Uses the plain migrated catalogue; each test adds its own rows.
class SessionsRepositoryTest : public testing::CatalogTest {};

TEST_F(SessionsRepositoryTest, SessionForOwner) {
  // none stands for a signed-out viewer.
  const std::optional<std::string> none;
  const std::optional<std::string> ana = "ana";
  const std::string own_catalog = add_catalog("/ana");
  // The second argument sets archived_at, so this catalogue counts as archived.
  const std::string archived_catalog = add_catalog("/archivado", "2024-02-01T00:00:00+00:00");
  const std::string shared_catalog = add_catalog("/compartido");
  const std::string local_catalog = add_catalog("/local");

  const std::string ownerless = add_session(local_catalog, none);
  const std::string anas = add_session(own_catalog, ana);
  const std::string anas_without_catalog = add_session(std::nullopt, ana);
  const std::string anas_archived = add_session(archived_catalog, ana);
  const std::string anas_shared = add_session(shared_catalog, ana);
  // A second owner's session in the shared catalogue; its presence is what hides the first owner's
  // session there.
  add_session(shared_catalog, "luis");

  struct Case {
    const char* name;
    std::string session;
    std::optional<std::string> viewer;
    bool found;
  };
  // An ownerless session is seen only while signed out, and an owned one only by its owner. A
  // session without a catalogue is still seen. An archived catalogue hides its sessions, and so
  // does a catalogue that also holds another owner's session. A random id is not an error, just
  // absent.
  const Case cases[] = {
      {"ownerless, signed out", ownerless, none, true},
      {"ownerless, signed in", ownerless, ana, false},
      {"own, signed in", anas, ana, true},
      {"own, other user", anas, "luis", false},
      {"own, signed out", anas, none, false},
      {"own without catalogue", anas_without_catalog, ana, true},
      {"own, catalogue archived", anas_archived, ana, false},
      {"own, catalogue shared with another owner", anas_shared, ana, false},
      {"missing", core::identifier_text(core::new_identifier()), ana, false},
  };
  for (const Case& c : cases) {
    auto found = session_for_owner(db_, id_of(c.session), c.viewer);
    // In every case the lookup itself succeeds; only the inner optional says whether the viewer
    // may see the session.
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->has_value(), c.found) << c.name;
  }

  // Restoring the catalogue brings the session back.
  ASSERT_EQ(unarchive_catalog(db_, id_of(archived_catalog)), true);
  // Clearing archived_at makes the same lookup find the session again.
  EXPECT_TRUE(session_for_owner(db_, id_of(anas_archived), ana)->has_value());

  // The command guard tells the user nothing more than "not available".
  auto hidden = load_owned_session(db_, id_of(anas), none);
  // A signed-out viewer asking for an owned session gets an error, not an empty result.
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(),
            core::command_error(core::IpcErrorCode::InvalidInput, "Ese proyecto no está disponible."));
  // The owner gets the loaded session with its owner id filled in.
  auto loaded = load_owned_session(db_, id_of(anas), ana);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->owner_id, "ana");
}

TEST_F(SessionsRepositoryTest, SessionRowMapping) {
  // Rows are written raw to reach the mapping's edges: a catalogue id that is not a UUID, a status
  // in lower case, and a session id that is not a UUID.
  exec(db_,
       "INSERT INTO catalogs (id, name, root_path, created_at) VALUES ('not-a-uuid', 'x', '/x', 't');"
       "INSERT INTO sessions VALUES ('44444444-4444-4444-8444-444444444444', 'not-a-uuid', 'Boda', "
       "'archived', "
       "'2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00', '1', '0.1.1', NULL);"
       "INSERT INTO sessions VALUES ('55555555-5555-4555-8555-555555555555', NULL, 'XV', 'EXPORTED', 'c', "
       "'u', 'p', "
       "'v', 'ana');"
       "INSERT INTO sessions VALUES ('broken', NULL, 'n', 'DRAFT', 'c', 'u', 'p', 'v', NULL);");
  auto first = load_session(db_, id_of("44444444-4444-4444-8444-444444444444"));
  ASSERT_TRUE(first && *first);
  // The unparseable catalogue id maps to no catalogue and the unrecognised "archived" falls back
  // to Draft; the row still loads.
  EXPECT_EQ(**first, (core::Session{id_of("44444444-4444-4444-8444-444444444444"), std::nullopt, "Boda",
                                    core::SessionStatus::Draft, "2024-01-01T00:00:00+00:00",
                                    "2024-01-02T00:00:00+00:00", "1", "0.1.1", std::nullopt}));
  auto second = load_session(db_, id_of("55555555-5555-4555-8555-555555555555"));
  ASSERT_TRUE(second && *second);
  // Upper-case status text maps exactly, and the owner column comes through.
  EXPECT_EQ((*second)->status, core::SessionStatus::Exported);
  EXPECT_EQ((*second)->owner_id, "ana");

  // A stored id that is not a UUID fails its row.
  auto listed = db_.query_all(
      "SELECT id, catalog_id, name, status, created_at, updated_at, pipeline_version, app_version, owner_id "
      "FROM sessions WHERE id = 'broken'",
      session_from_row);
  // session_from_row reports column 0 as a text conversion failure, and query_all fails as a
  // whole.
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            SqliteError::conversion_failure(0, SqlValueType::Text, "session id is not a UUID"));
}

TEST(SessionIdGuard, RejectsTextThatIsNotAUuid) {
  // Plain and brace-wrapped UUIDs parse to the same id.
  EXPECT_EQ(parse_session_id("44444444-4444-4444-8444-444444444444"),
            id_of("44444444-4444-4444-8444-444444444444"));
  EXPECT_EQ(parse_session_id("{44444444-4444-4444-8444-444444444444}"),
            id_of("44444444-4444-4444-8444-444444444444"));
  // Any other text becomes InvalidInput with a message meant for the user.
  auto bad = parse_session_id("proyecto-1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), core::command_error(core::IpcErrorCode::InvalidInput,
                                             "Ese identificador de proyecto no es válido."));
}

// A complete signals document, including a detail block with one face whose eyesOpen is null;
// NineteenColumnMapping reads several of its fields back.
constexpr const char* kSignals =
    R"({"sharpness":0.8,"sharpnessRaw":412.5,"meanLuma":0.45,"clippedHighlights":0.01,"clippedShadows":0.0,)"
    R"("contrast":0.21,"perceptualHash":"00ff00ff00ff00ff","detail":{"faces":[{"x":0.1,"y":0.2,"w":0.3,"h":0.3,)"
    R"("sharpness":0.7,"luma":0.5,"eyesOpen":null}],"eyesClosed":0,"eyesChecked":1,"motionBlur":0.1,"noise":0.2,)"
    R"("colorCast":0.05,"peakSharpness":0.9,"faceCut":false,"facesChecked":true}})";

// One catalogue rooted at "/boda" and two sessions, so rows of the second can be checked for
// leaking into the first session's view.
class SessionAssetViewTest : public testing::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    catalog_ = add_catalog("/boda");
    session_ = add_session(catalog_, std::nullopt);
    other_ = add_session(catalog_, std::nullopt);
  }

  // Adds an asset under /boda with the given kind, IMAGE by default.
  std::string photo(const std::string& name, const std::string& kind = "IMAGE") {
    return add_asset(catalog_, "/boda/" + name, name, kind);
  }

  // value_sql is spliced into the SQL unbound, so a test can store an integer or a text where a
  // real is expected; components and reasons are bound as JSON text.
  void score(const std::string& session, const std::string& asset, const std::string& value_sql,
             const std::string& components = R"({"sharpness":0.9,"exposure":0.8,"contrast":0.7})",
             const std::string& reasons = R"(["Nítida"])") {
    exec_bound(
        db_,
        "INSERT INTO scores VALUES (?1, ?2, " + value_sql + ", ?3, 1, ?4, '2', '2024-05-01T10:00:00+00:00')",
        asset, session, components, reasons);
  }

  void analyse(const std::string& session, const std::string& asset, const std::string& signals) {
    exec_bound(db_, "INSERT INTO analyses VALUES (?1, ?2, ?3, 'a', 'a', '1', '1', 't', 5)", asset, session,
               signals);
  }

  void decide(const std::string& session, const std::string& asset, const std::string& verdict) {
    exec_bound(db_, "INSERT INTO decisions VALUES (?1, ?2, ?3, 1, 0.5, '2', 't')", asset, session, verdict);
  }

  // The large default limit leaves every row in; a small one shows where the view cuts off.
  CatalogResult<std::vector<SessionAssetRow>> view(std::uint32_t limit = 100'000) {
    return session_asset_rows(db_, id_of(session_), id_of(catalog_), limit);
  }

  // File names in row order, for readable matchers.
  static std::vector<std::string> names(const std::vector<SessionAssetRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.asset.file_name);
    return out;
  }

  std::string catalog_;
  std::string session_;
  std::string other_;
};

TEST_F(SessionAssetViewTest, OrderAndMembership) {
  score(session_, photo("p2.jpg"), "0.9");
  score(session_, photo("p1.jpg"), "0.9");
  score(session_, photo("p0.jpg"), "1");        // an integer value reads as its float
  analyse(session_, photo("a.jpg"), kSignals);  // measured, not scored: among the unscored
  const std::string q = photo("q.jpg");
  score(other_, q, "0.99");  // another session's score never leaks in
  // Audio assets stay in the view, while the video below does not.
  photo("z.wav", "AUDIO");
  photo("v.mp4", "VIDEO");
  // Removed from this session, so it is absent from its view; the asset removed only from the
  // other session stays.
  exec_bound(db_, "INSERT INTO session_removed_assets VALUES (?1, ?2, 't')", session_, photo("removed.jpg"));
  exec_bound(db_, "INSERT INTO session_removed_assets VALUES (?1, ?2, 't')", other_,
             photo("r-elsewhere.jpg"));

  auto rows = view();
  ASSERT_TRUE(rows) << catalog_error_text(rows.error());
  // Scored rows come first, highest value first, with the 0.9 tie broken alphabetically rather
  // than by insertion order; unscored rows follow in alphabetical order.
  EXPECT_THAT(names(*rows),
              ElementsAre("p0.jpg", "p1.jpg", "p2.jpg", "a.jpg", "q.jpg", "r-elsewhere.jpg", "z.wav"));
  EXPECT_EQ((*rows)[0].score->value, 1.0);
  EXPECT_FALSE((*rows)[4].score);  // q.jpg

  // The limit applies after ordering, so the two highest scores come back.
  auto top = view(2);
  ASSERT_TRUE(top);
  EXPECT_THAT(names(*top), ElementsAre("p0.jpg", "p1.jpg"));
}

TEST_F(SessionAssetViewTest, NineteenColumnMapping) {
  const std::string full = photo("full.jpg");
  analyse(session_, full, kSignals);
  // Components given as a JSON array decode by position into ScoreComponents.
  score(session_, full, "0.75", R"([0.5, 0.25, 1])", R"(["Nítida","Bien expuesta"])");
  decide(session_, full, "ACCEPTED");

  const std::string odd = photo("odd.jpg");
  analyse(session_, odd, R"({"sharpness":0.8})");  // a required field missing: no signals
  score(session_, odd, "0.5", R"({"sharpness":0,"exposure":0,"contrast":0})", "[1,2]");  // reasons not texts
  decide(session_, odd, "UNDECIDED");

  const std::string maybe = photo("maybe.jpg");
  decide(session_, maybe, "accepted");  // not the exact text

  auto rows = view();
  ASSERT_TRUE(rows) << catalog_error_text(rows.error());
  // All three rows appear: full (0.75) and odd (0.5) ordered by score, then maybe, which has only
  // a decision.
  ASSERT_THAT(names(*rows), ElementsAre("full.jpg", "odd.jpg", "maybe.jpg"));

  const SessionAssetRow& f = (*rows)[0];
  EXPECT_EQ(f.asset.id, id_of(full));
  EXPECT_EQ(f.asset.catalog_id, id_of(catalog_));
  EXPECT_EQ(f.asset.source_path, "/boda/full.jpg");
  ASSERT_TRUE(f.signals);
  EXPECT_EQ(f.signals->sharpness_raw, 412.5);
  EXPECT_EQ(f.signals->perceptual_hash, "00ff00ff00ff00ff");
  ASSERT_TRUE(f.signals->detail);
  ASSERT_EQ(f.signals->detail->faces.size(), 1u);
  // The null eyesOpen maps to nullopt rather than failing the face.
  EXPECT_EQ(f.signals->detail->faces[0].eyes_open, std::nullopt);
  EXPECT_TRUE(f.signals->detail->faces_checked);
  ASSERT_TRUE(f.score);
  EXPECT_EQ(*f.score, (core::Score{0.75,
                                   core::ScoreComponents{0.5, 0.25, 1.0},
                                   true,
                                   {"Nítida", "Bien expuesta"},
                                   "2",
                                   "2024-05-01T10:00:00+00:00"}));
  EXPECT_EQ(f.verdict, core::Verdict::Accepted);

  const SessionAssetRow& o = (*rows)[1];
  // An incomplete signals document yields no signals instead of an error.
  EXPECT_FALSE(o.signals);
  ASSERT_TRUE(o.score);
  // Reasons that are not strings leave an empty list, while the score itself survives.
  EXPECT_TRUE(o.score->reasons.empty());
  EXPECT_EQ(o.verdict, core::Verdict::Undecided);

  const SessionAssetRow& m = (*rows)[2];
  EXPECT_FALSE(m.signals);
  EXPECT_FALSE(m.score);
  // The lower-case "accepted" is not recognised and reads as Undecided.
  EXPECT_EQ(m.verdict, core::Verdict::Undecided);
}

TEST_F(SessionAssetViewTest, UndecodableComponentsFailTheWholeView) {
  score(session_, photo("good.jpg"), "0.9");
  // A components object without contrast cannot decode. Unlike the incomplete signals above, this
  // fails the whole view, reported at column 13.
  score(session_, photo("bad.jpg"), "0.5", R"({"sharpness":0.9,"exposure":0.8})");
  auto rows = view();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), CatalogError(SqliteError::conversion_failure(13, SqlValueType::Text,
                                                                       "score components are not JSON")));
}

TEST_F(SessionAssetViewTest, ScoreValueOfAnotherStorageTypeFailsTheView) {
  // A text score value; the view reports InvalidColumnType at column 12, the score value's column.
  score(session_, photo("text.jpg"), "'high'");
  auto rows = view();
  ASSERT_FALSE(rows);
  const auto& sql = std::get<SqliteError>(rows.error().value);
  EXPECT_EQ(sql.kind, SqliteError::Kind::InvalidColumnType);
  EXPECT_EQ(sql.column, 12);
}

}  // namespace
}  // namespace lumivane::catalog
