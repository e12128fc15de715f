/*
 * Tests the catalog commands through dispatch against a seeded database. It covers which catalogs
 * each workspace can see, the exact keys and order of the JSON records, the asset listing limit,
 * that argument checks run before any lock, poisoned session and catalog locks, and archiving and
 * restoring. A fixture seeds three catalogs and two sessions and has helpers to add assets, sign
 * in, and read answers.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/desktop/catalog_commands.h"

namespace lumivane::desktop {
namespace {

using core::write_json;
using nlohmann::ordered_json;
using testing::StateFixture;

// Fixed catalog ids. The workspace rules in the tests depend on which sessions point at each one.
constexpr const char* kMine = "11111111-1111-4111-8111-111111111111";
constexpr const char* kTheirs = "22222222-2222-4222-8222-222222222222";
constexpr const char* kUnused = "33333333-3333-4333-8333-333333333333";

class CatalogCommands : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    // "mine" is used by a session without owner, "theirs" by another person's session, "unused" by none.
    sql("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'mine', '/p/mine', ?2)", kMine);
    sql("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'theirs', '/p/theirs', ?2)",
        kTheirs);
    sql("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'unused', '/p/unused', ?2)",
        kUnused);
    add_session("aaaaaaaa-0000-4000-8000-000000000001", kMine, "DRAFT", std::nullopt);
    add_session("aaaaaaaa-0000-4000-8000-000000000002", kTheirs, "DRAFT", std::string("someone"));
  }

  // An empty owner is stored as NULL owner_id. ?4 fills both created_at and updated_at with the
  // same stamp.
  void add_session(const std::string& id, const std::string& catalog, const std::string& status,
                   const std::optional<std::string>& owner) {
    auto connection = state_->catalog->lock();
    auto done = (*connection)
                    ->execute(
                        "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, "
                        "pipeline_version, app_version, owner_id) VALUES (?1, ?2, 's', ?3, ?4, ?4, '1', "
                        "'0.1.1', ?5)",
                        id, catalog, status, std::string(kStamp), owner);
    ASSERT_TRUE(done.has_value());
  }

  // All inserts run inside one BEGIN/COMMIT. %012d pads the counter to twelve digits, so each id
  // is 36 characters and fits the 37-byte buffer with its terminator.
  void add_assets(const std::string& catalog, int count) {
    auto connection = state_->catalog->lock();
    ASSERT_TRUE((*connection)->execute_batch("BEGIN").has_value());
    for (int i = 0; i < count; ++i) {
      char id[37];
      std::snprintf(id, sizeof id, "bbbbbbbb-0000-4000-8000-%012d", i);
      const std::string name = "f" + std::to_string(100000 + i) + ".jpg";
      ASSERT_TRUE(
          (*connection)
              ->execute("INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, "
                        "content_hash, indexed_at) VALUES (?1, ?2, ?3, ?4, 'IMAGE', 10, ?5, ?6)",
                        std::string(id), catalog, "/p/" + name, name, std::string(64, 'a'),
                        std::string(kStamp))
              .has_value());
    }
    ASSERT_TRUE((*connection)->execute_batch("COMMIT").has_value());
  }

  // Replaces the whole auth session with one whose user subject is the given text; the other
  // fields stay empty.
  void sign_in(const std::string& subject) {
    auto session = state_->session->write();
    **session = AuthSession{{}, {}, AuthUser{subject, {}, {}, {}}, {}};
  }

  // Gathers each summary's "name" and marks the test failed if the command was rejected.
  std::vector<std::string> names(const char* command) {
    const auto answer = call(command);
    EXPECT_TRUE(answer.has_value() && answer->resolved) << command;
    std::vector<std::string> out;
    if (answer && answer->value.is_array()) {
      for (const auto& summary : answer->value) out.push_back(summary["name"].get<std::string>());
    }
    return out;
  }

  // Returns the serialized error, or an empty string if there was no answer, so callers can
  // compare it with the exact expected JSON.
  std::string rejection(const char* command, ordered_json args) {
    const auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer.has_value() && !answer->resolved) << command;
    return answer ? write_json(answer->value) : "";
  }
};

const std::string kNotAvailable = R"({"code":"INVALID_INPUT","message":"Ese catálogo no está disponible."})";

// Signed out, the catalogs used by an ownerless session or by no session are visible, and "theirs"
// is not. Signed in as "someone", only "theirs" is listed, and "unused" is refused by every
// command that names it.
TEST_F(CatalogCommands, ListsFollowTheWorkspaceOfTheSignedInUser) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("catalog_list"), (Names{"mine", "unused"}));
  EXPECT_EQ(names("catalog_list_active"), (Names{"mine", "unused"}));
  EXPECT_EQ(names("catalog_list_archived"), Names{});

  sign_in("someone");
  EXPECT_EQ(names("catalog_list"), (Names{"theirs"}));
  EXPECT_EQ(names("catalog_list_active"), (Names{"theirs"}));
  EXPECT_EQ(rejection("catalog_list_assets", {{"catalogId", kUnused}}), kNotAvailable);
  EXPECT_EQ(rejection("catalog_archive", {{"catalogId", kUnused}}), kNotAvailable);
  EXPECT_EQ(rejection("catalog_restore", {{"catalogId", kUnused}}), kNotAvailable);
}

TEST_F(CatalogCommands, SummaryAndAssetRecordKeepTheirKeysAndOrder) {
  add_assets(kMine, 1);
  const auto list = call("catalog_list");
  // The expected text fixes both the keys and their order, because ordered_json keeps insertion
  // order.
  EXPECT_EQ(
      write_json(list->value[0]),
      std::string(R"({"id":")") + kMine +
          R"(","name":"mine","rootPath":"/p/mine","assetCount":1,"totalBytes":10,"lastIndexedAt":null})");
  const auto assets = call("catalog_list_assets", {{"catalogId", kMine}});
  ASSERT_TRUE(assets->resolved);
  EXPECT_EQ(write_json(assets->value),
            std::string(R"([{"id":"bbbbbbbb-0000-4000-8000-000000000000","catalogId":")") + kMine +
                R"(","sourcePath":"/p/f100000.jpg","fileName":"f100000.jpg","kind":"IMAGE","byteSize":10,)"
                R"("contentHash":")" +
                std::string(64, 'a') + R"(","modifiedAt":null,"indexedAt":")" + kStamp +
                R"(","metadata":null,"still":null}])");
}

// No limit gives 500, zero is raised to 1, and anything above 2000 is capped at 2000, including
// the largest 32-bit value.
TEST(EffectiveAssetLimit, DefaultsAndBounds) {
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
      {std::nullopt, 500}, {0u, 1}, {1u, 1}, {3u, 3}, {2000u, 2000}, {5000u, 2000}, {4294967295u, 2000}};
  for (const auto& [requested, expected] : cases) {
    EXPECT_EQ(effective_asset_limit(requested), expected) << requested.value_or(12345);
  }
}

// 501 assets exceed the default of 500. A requested 5000 is capped at 2000, which still returns
// all 501.
TEST_F(CatalogCommands, AssetListingAppliesTheEffectiveLimit) {
  add_assets(kMine, 501);
  EXPECT_EQ(call("catalog_list_assets", {{"catalogId", kMine}})->value.size(), 500u);
  EXPECT_EQ(call("catalog_list_assets", {{"catalogId", kMine}, {"limit", nullptr}})->value.size(), 500u);
  EXPECT_EQ(call("catalog_list_assets", {{"catalogId", kMine}, {"limit", 0}})->value.size(), 1u);
  EXPECT_EQ(call("catalog_list_assets", {{"catalogId", kMine}, {"limit", 5000}})->value.size(), 501u);
}

TEST_F(CatalogCommands, MalformedCatalogIdIsRefusedBeforeAnyLock) {
  // A poisoned lock would answer INTERNAL if the body reached it.
  EXPECT_THROW(
      {
        auto connection = state_->catalog->lock();
        throw std::runtime_error("midway");
      },
      std::runtime_error);
  // Malformed ids are refused with the same invalid-input error by all three commands, even though
  // the catalog lock is poisoned.
  const std::string invalid =
      R"({"code":"INVALID_INPUT","message":"Ese identificador de catálogo no es válido."})";
  EXPECT_EQ(rejection("catalog_list_assets", {{"catalogId", "abc"}}), invalid);
  EXPECT_EQ(rejection("catalog_archive", {{"catalogId", "abc"}}), invalid);
  EXPECT_EQ(rejection("catalog_restore", {{"catalogId", "abc"}}), invalid);

  // Well-formed requests do reach the lock, so they answer with the poisoned-lock error.
  const std::string poisoned = R"({"code":"INTERNAL","message":"the catalog lock is poisoned"})";
  for (const char* command : {"catalog_list", "catalog_list_active", "catalog_list_archived"}) {
    EXPECT_EQ(rejection(command, ordered_json::object()), poisoned) << command;
  }
  EXPECT_EQ(rejection("catalog_list_assets", {{"catalogId", kMine}}), poisoned);
  EXPECT_EQ(rejection("catalog_archive", {{"catalogId", kMine}}), poisoned);
}

TEST_F(CatalogCommands, PoisonedSessionLockStopsEveryCatalogueCommand) {
  // Throwing while the session write lock is held poisons it. Every catalog command then answers
  // with the fixed session error.
  EXPECT_THROW(
      {
        auto session = state_->session->write();
        throw std::runtime_error("midway");
      },
      std::runtime_error);
  const std::string poisoned = R"({"code":"INTERNAL","message":"the session lock is poisoned"})";
  EXPECT_EQ(rejection("catalog_list", ordered_json::object()), poisoned);
  EXPECT_EQ(rejection("catalog_list_archived", ordered_json::object()), poisoned);
  EXPECT_EQ(rejection("catalog_restore", {{"catalogId", kMine}}), poisoned);
}

// Archiving answers false and changes nothing while a DRAFT session uses the catalog. Once that
// session is ARCHIVED it answers true, and the catalog moves from the active list to the archived
// list.
TEST_F(CatalogCommands, ArchiveWaitsForArchivedSessionsAndRestoreBringsTheCatalogueBack) {
  using Names = std::vector<std::string>;
  const auto archive = call("catalog_archive", {{"catalogId", kMine}});
  ASSERT_TRUE(archive->resolved);
  EXPECT_EQ(archive->value, false) << "a DRAFT session still uses it";
  EXPECT_EQ(names("catalog_list_active"), (Names{"mine", "unused"}));

  sql("UPDATE sessions SET status = 'ARCHIVED', updated_at = ?2 WHERE id = ?1",
      "aaaaaaaa-0000-4000-8000-000000000001");
  EXPECT_EQ(call("catalog_archive", {{"catalogId", kMine}})->value, true);
  EXPECT_EQ(names("catalog_list_active"), (Names{"unused"}));
  EXPECT_EQ(names("catalog_list_archived"), (Names{"mine"}));
  // An archived catalog counts as unavailable to a second archive and to asset listing.
  EXPECT_EQ(rejection("catalog_archive", {{"catalogId", kMine}}), kNotAvailable) << "already archived";
  EXPECT_EQ(rejection("catalog_list_assets", {{"catalogId", kMine}}), kNotAvailable);

  EXPECT_EQ(call("catalog_restore", {{"catalogId", kMine}})->value, true);
  EXPECT_EQ(names("catalog_list_active"), (Names{"mine", "unused"}));
  EXPECT_EQ(call("catalog_restore", {{"catalogId", kUnused}})->value, true)
      << "restoring an active one is harmless";
  // An id that matches no catalog gives the same unavailable error as a hidden one.
  EXPECT_EQ(rejection("catalog_restore", {{"catalogId", "99999999-9999-4999-8999-999999999999"}}),
            kNotAvailable);
}

}  // namespace
}  // namespace lumivane::desktop
