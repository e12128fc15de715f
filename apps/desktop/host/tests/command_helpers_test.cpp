/*
 * Tests the shared command helpers. parse_asset_id accepts several identifier spellings and
 * refuses others with a fixed message. signed_in_owner_id gives no owner when signed out, the
 * user's subject when signed in, and an Internal error when the session lock is poisoned.
 * resolve_asset_file fails with Internal when the catalog lock is poisoned, and gives one
 * identical error for assets that are missing, foreign or archived, so a caller cannot tell these
 * cases apart.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/command_helpers.h"

namespace lumivane::desktop {
namespace {

using core::IpcError;
using core::IpcErrorCode;
using testing::StateFixture;

// Exact errors the helpers must produce. The two lock messages are fixed English text, unlike the
// user-facing message.
const IpcError kSessionPoisoned{IpcErrorCode::Internal, "the session lock is poisoned"};
const IpcError kCatalogPoisoned{IpcErrorCode::Internal, "the catalog lock is poisoned"};
const IpcError kUnavailableAsset{IpcErrorCode::InvalidInput, "Ese archivo no está disponible."};

// The braced uppercase form, the bare hex form and the urn form all give the same lowercase
// hyphenated text.
TEST(ParseAssetId, AcceptsEveryIdentifierFormAndGivesTheCanonicalOne) {
  for (const char* text : {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "6f9619ff8b86d011b42d00c04fc964ff",
                           "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff"}) {
    const auto id = parse_asset_id(text);
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_EQ(core::identifier_text(*id), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
  }
}

TEST(ParseAssetId, RejectsOtherTextWithTheSpanishSentence) {
  // Empty text, text that is not hex, and text one digit short are all refused with the same
  // error.
  for (const char* text : {"", "not-an-id", "6f9619ff-8b86-d011-b42d-00c04fc964f"}) {
    const auto id = parse_asset_id(text);
    ASSERT_FALSE(id.has_value()) << text;
    EXPECT_EQ(id.error(),
              (IpcError{IpcErrorCode::InvalidInput, "Ese identificador de archivo no es válido."}));
  }
}

// Signed out, the outer result succeeds but holds no owner. This is distinct from the error case
// below.
TEST_F(StateFixture, SignedInOwnerIsTheSubjectOrNothing) {
  auto owner = signed_in_owner_id(*state_);
  ASSERT_TRUE(owner.has_value());
  EXPECT_FALSE(owner->has_value());

  {
    auto session = state_->session->write();
    ASSERT_TRUE(session.has_value());
    **session = AuthSession{{}, {}, AuthUser{"user-123", {}, {}, {}}, {}};
  }
  owner = signed_in_owner_id(*state_);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->value_or(""), "user-123");
}

// A writer that fails half-way leaves the session lock poisoned; readers then answer the fixed English text.
TEST_F(StateFixture, PoisonedSessionLockGivesItsInternalError) {
  // The throw comes after a partial assignment. Readers then get the lock error rather than the
  // half-written session.
  EXPECT_THROW(
      {
        auto session = state_->session->write();
        **session = (AuthSession{{}, {}, AuthUser{"half", {}, {}, {}}, {}});
        throw std::runtime_error("sign-in failed midway");
      },
      std::runtime_error);
  const auto owner = signed_in_owner_id(*state_);
  ASSERT_FALSE(owner.has_value());
  EXPECT_EQ(owner.error(), kSessionPoisoned);
}

TEST_F(StateFixture, PoisonedCatalogLockGivesItsInternalError) {
  EXPECT_THROW(
      {
        auto connection = state_->catalog->lock();
        throw std::runtime_error("statement failed midway");
      },
      std::runtime_error);
  const auto id = core::parse_identifier("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  // With no owner given, only the poisoned lock can cause this failure.
  const auto asset = resolve_asset_file(state_->catalog, *id, std::nullopt);
  ASSERT_FALSE(asset.has_value());
  EXPECT_EQ(asset.error(), kCatalogPoisoned);
}

TEST_F(StateFixture, ResolveAssetFileHidesMissingArchivedAndForeignAssetsAlike) {
  const std::string catalog_id = "11111111-1111-4111-8111-111111111111";
  const std::string asset_id = "22222222-2222-4222-8222-222222222222";
  const std::string foreign_catalog = "33333333-3333-4333-8333-333333333333";
  const std::string foreign_asset = "44444444-4444-4444-8444-444444444444";
  {
    auto connection = state_->catalog->lock();
    ASSERT_TRUE(connection.has_value());
    auto& db = **connection;
    auto insert_catalog = [&](const std::string& id, const char* name) {
      ASSERT_TRUE(db.execute("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, ?2, ?3, ?4)",
                             id, std::string(name), "/photos/" + std::string(name),
                             "2026-01-01T00:00:00+00:00")
                      .has_value());
    };
    auto insert_asset = [&](const std::string& id, const std::string& catalog, const char* file) {
      ASSERT_TRUE(db.execute("INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, "
                             "content_hash, indexed_at) VALUES (?1, ?2, ?3, ?4, 'IMAGE', 10, ?5, ?6)",
                             id, catalog, "/photos/" + std::string(file), std::string(file),
                             std::string(64, 'a'), "2026-01-01T00:00:00+00:00")
                      .has_value());
    };
    insert_catalog(catalog_id, "mine");
    insert_asset(asset_id, catalog_id, "a.jpg");
    insert_catalog(foreign_catalog, "theirs");
    insert_asset(foreign_asset, foreign_catalog, "b.jpg");
    // The foreign catalog is used by a session owned by someone else, which hides its asset from a
    // caller with no owner.
    ASSERT_TRUE(
        db.execute("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, "
                   "pipeline_version, app_version, owner_id) VALUES (?1, ?2, 'x', 'DRAFT', ?3, ?3, '1', "
                   "'0.1.1', 'someone-else')",
                   std::string("55555555-5555-4555-8555-555555555555"), foreign_catalog,
                   std::string("2026-01-01T00:00:00+00:00"))
            .has_value());
  }

  const auto visible = resolve_asset_file(state_->catalog, *core::parse_identifier(asset_id), std::nullopt);
  ASSERT_TRUE(visible.has_value()) << visible.error().message;
  EXPECT_EQ(visible->file_name, "a.jpg");

  const auto missing = resolve_asset_file(
      state_->catalog, *core::parse_identifier("66666666-6666-4666-8666-666666666666"), std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), kUnavailableAsset);

  const auto foreign =
      resolve_asset_file(state_->catalog, *core::parse_identifier(foreign_asset), std::nullopt);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), kUnavailableAsset);

  {
    // Setting archived_at on the visible catalog must hide its asset with the same error as a
    // missing asset.
    auto connection = state_->catalog->lock();
    ASSERT_TRUE((*connection)
                    ->execute("UPDATE catalogs SET archived_at = ?1 WHERE id = ?2",
                              std::string("2026-02-01T00:00:00+00:00"), catalog_id)
                    .has_value());
  }
  const auto archived = resolve_asset_file(state_->catalog, *core::parse_identifier(asset_id), std::nullopt);
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(archived.error(), kUnavailableAsset);
}

}  // namespace
}  // namespace lumivane::desktop
