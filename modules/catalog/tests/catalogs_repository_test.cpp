/*
 * Checks the catalogue repository functions against the database that the CatalogTest fixture
 * supplies as db_. The functions covered are ownership and visibility per viewer, archiving and
 * restoring, get-or-create keyed on the root path, and the summary listing. Each test seeds rows
 * through the fixture's add_ helpers or raw SQL via exec, calls a repository function on db_, and
 * then checks the returned value and the stored rows with scalar and scalar_text. Results are
 * expected-style: a success is tested by truthiness and then dereferenced, and a failure by its
 * error kind or error text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/catalogs_repository.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using testing::exec;
using testing::exec_bound;
using testing::id_of;
using testing::scalar;
using testing::scalar_text;

// Adds nothing of its own. The tests use the db_ member and the add_ helpers reached through
// testing::CatalogTest.
class CatalogsRepositoryTest : public testing::CatalogTest {};

// Who may see a catalogue, by who uses it. "ana" and "luis" are signed-in owners; none is signed out.
struct VisibilityCase {
  const char* name;
  // Each entry becomes one session row on the catalogue, with that value as its owner; nullopt
  // gives an ownerless session.
  std::vector<std::optional<std::string>> session_owners;  // one session per entry
  // When true, the catalogue is created with an archived_at timestamp; otherwise archived_at stays
  // unset.
  bool archived;
  // nullopt is a signed-out viewer.
  std::optional<std::string> viewer;
  // The expected results of catalog_owned_by and catalog_visible for this viewer.
  bool owned;
  bool visible;
};

TEST_F(CatalogsRepositoryTest, OwnerVisibilityTruthTable) {
  const std::optional<std::string> none;
  const std::optional<std::string> ana = "ana";
  const std::optional<std::string> luis = "luis";
  // In this table, owned holds only when every session's owner equals the viewer, and an unused
  // catalogue counts as owned only by a signed-out viewer. visible equals owned unless the
  // catalogue is archived, in which case it is false even for its owner.
  const VisibilityCase cases[] = {
      {"unused, signed out", {}, false, none, true, true},
      {"unused, signed in", {}, false, ana, false, false},
      {"ownerless sessions, signed out", {none, none}, false, none, true, true},
      {"ownerless sessions, signed in", {none}, false, ana, false, false},
      {"own sessions, signed in", {ana, ana}, false, ana, true, true},
      {"own sessions, other user", {ana}, false, luis, false, false},
      {"own sessions, signed out", {ana}, false, none, false, false},
      {"mixed owner and ownerless, owner", {ana, none}, false, ana, false, false},
      {"mixed owner and ownerless, signed out", {ana, none}, false, none, false, false},
      {"two owners", {ana, luis}, false, ana, false, false},
      {"archived, unused, signed out", {}, true, none, true, false},
      {"archived, own sessions, signed in", {ana}, true, ana, true, false},
      {"archived, other owner", {luis}, true, ana, false, false},
  };
  // Gives each case its own root path (/fotos/0, /fotos/1, …) so that the catalogues of different
  // cases never share rows.
  int n = 0;
  for (const VisibilityCase& c : cases) {
    const std::string catalog =
        add_catalog("/fotos/" + std::to_string(n++),
                    c.archived ? std::optional<std::string>("2024-02-01T00:00:00+00:00") : std::nullopt);
    for (const auto& owner : c.session_owners) {
      add_session(catalog, owner, "ARCHIVED");  // a session's status never matters here
    }
    auto owned = catalog_owned_by(db_, id_of(catalog), c.viewer);
    auto visible = catalog_visible(db_, id_of(catalog), c.viewer);
    // Both calls must succeed before their values are dereferenced; the case name labels any
    // failure.
    ASSERT_TRUE(owned && visible) << c.name;
    EXPECT_EQ(*owned, c.owned) << c.name;
    EXPECT_EQ(*visible, c.visible) << c.name;
  }
  // An identifier that was never inserted yields false from both functions rather than an error.
  const auto missing = core::new_identifier();
  EXPECT_EQ(catalog_owned_by(db_, missing, none), false);
  EXPECT_EQ(catalog_visible(db_, missing, none), false);
}

// Archiving is refused while any session of the catalogue is in a status other than ARCHIVED:
// "busy" has a REVIEWING session, while "done" has only an ARCHIVED one. Restoring a catalogue
// that is already active still reports true, and an unknown id reports false for both operations.
TEST_F(CatalogsRepositoryTest, ArchiveAndRestoreOutcomes) {
  const std::string free = add_catalog("/libre");
  const std::string busy = add_catalog("/ocupado");
  add_session(busy, std::nullopt, "REVIEWING");
  add_session(busy, std::nullopt, "ARCHIVED");
  const std::string done = add_catalog("/terminado");
  add_session(done, std::nullopt, "ARCHIVED");
  const core::Identifier missing = core::new_identifier();

  EXPECT_EQ(archive_catalog(db_, id_of(free)), true);
  const auto first_time = scalar_text(db_, "SELECT archived_at FROM catalogs WHERE root_path = '/libre'");
  ASSERT_TRUE(first_time);
  EXPECT_EQ(catalog_state(db_, id_of(free)), CatalogState::Archived);
  // Archiving again keeps the first time.
  exec(db_, "UPDATE catalogs SET archived_at = '2000-01-01T00:00:00+00:00' WHERE root_path = '/libre'");
  EXPECT_EQ(archive_catalog(db_, id_of(free)), true);
  EXPECT_EQ(scalar_text(db_, "SELECT archived_at FROM catalogs WHERE root_path = '/libre'"),
            "2000-01-01T00:00:00+00:00");

  EXPECT_EQ(archive_catalog(db_, id_of(busy)), false);
  EXPECT_EQ(catalog_state(db_, id_of(busy)), CatalogState::Active);
  EXPECT_EQ(archive_catalog(db_, id_of(done)), true);
  EXPECT_EQ(archive_catalog(db_, missing), false);
  EXPECT_EQ(catalog_state(db_, missing), CatalogState::Missing);

  EXPECT_EQ(unarchive_catalog(db_, id_of(free)), true);
  EXPECT_EQ(catalog_state(db_, id_of(free)), CatalogState::Active);
  EXPECT_EQ(unarchive_catalog(db_, id_of(busy)), true);  // already active
  EXPECT_EQ(unarchive_catalog(db_, missing), false);
  // Nothing was deleted along the way.
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sessions"), 3);
}

// Lookup compares the root path exactly: a trailing slash or a change of case creates a separate
// catalogue. A repeat call with a different name returns the first row and keeps its original
// name.
TEST_F(CatalogsRepositoryTest, GetOrCreateMatchesTheExactRootPath) {
  auto first = catalog_get_or_create(db_, "Boda", "/fotos/boda");
  auto again = catalog_get_or_create(db_, "Otro nombre", "/fotos/boda");
  auto trailing = catalog_get_or_create(db_, "Boda", "/fotos/boda/");
  auto upper = catalog_get_or_create(db_, "Boda", "/Fotos/boda");
  ASSERT_TRUE(first && again && trailing && upper);
  EXPECT_EQ(*first, *again);
  EXPECT_NE(*first, *trailing);
  EXPECT_NE(*first, *upper);
  EXPECT_EQ(scalar_text(db_, "SELECT name FROM catalogs WHERE root_path = '/fotos/boda'"), "Boda");
  // The three distinct paths give three new rows, all with last_indexed_at and archived_at still
  // unset.
  EXPECT_EQ(
      scalar(db_, "SELECT COUNT(*) FROM catalogs WHERE last_indexed_at IS NULL AND archived_at IS NULL"), 3);

  // An archived catalogue is returned as it is.
  ASSERT_TRUE(archive_catalog(db_, *first));
  // get-or-create hands back an archived catalogue without restoring it.
  EXPECT_EQ(catalog_get_or_create(db_, "Boda", "/fotos/boda"), *first);
  EXPECT_EQ(catalog_state(db_, *first), CatalogState::Archived);

  ASSERT_TRUE(set_catalog_last_indexed(db_, *first));
  EXPECT_TRUE(scalar_text(db_, "SELECT last_indexed_at FROM catalogs WHERE root_path = '/fotos/boda'"));
  // Stamping an identifier that has no row still reports success.
  EXPECT_TRUE(set_catalog_last_indexed(db_, core::new_identifier()));
}

// The stored row has an id that is not a UUID, so the call does not return it; the insert that
// follows collides with the existing root_path, and the error surfaces as a Sqlite-kind error
// whose text names the UNIQUE constraint.
TEST_F(CatalogsRepositoryTest, GetOrCreateWithACorruptStoredIdFailsOnTheUniquePath) {
  exec(db_,
       "INSERT INTO catalogs (id, name, root_path, created_at) VALUES ('not-a-uuid', 'x', '/roto', 't')");
  auto result = catalog_get_or_create(db_, "x", "/roto");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CatalogErrorKind::Sqlite);
  EXPECT_THAT(catalog_error_text(result.error()), ::testing::HasSubstr("UNIQUE"));
}

// Summaries are ordered by creation time, and archived catalogues are listed too. /a is older
// (February) and archived, /b is newer (March). add_catalog names each catalogue after its root
// path, as the expected name fields show.
TEST_F(CatalogsRepositoryTest, SummariesListEveryCatalogueOldestFirst) {
  const std::string newer = add_catalog("/b", std::nullopt, "2024-03-01T00:00:00+00:00");
  const std::string older = add_catalog("/a", "2024-04-01T00:00:00+00:00", "2024-02-01T00:00:00+00:00");
  add_asset(newer, "/b/1.jpg", "1.jpg", "IMAGE", 100);
  add_asset(newer, "/b/2.jpg", "2.jpg", "IMAGE", 23);
  add_asset(newer, "/b/3.jpg", "3.jpg", "IMAGE",
            -5);  // a negative size reads as 0 per asset, summed as stored
  exec(db_, "UPDATE catalogs SET last_indexed_at = '2024-03-02T00:00:00+00:00' WHERE root_path = '/b'");

  auto list = list_catalog_summaries(db_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (CatalogSummary{id_of(older), "/a", "/a", 0, 0, std::nullopt}));
  // Three assets whose stored sizes are summed as stored: 100 + 23 + (-5) = 118.
  EXPECT_EQ((*list)[1], (CatalogSummary{id_of(newer), "/b", "/b", 3, 118, "2024-03-02T00:00:00+00:00"}));

  // A single row whose id fails UUID conversion (column 0) makes the whole listing fail instead of
  // being skipped.
  exec(db_, "INSERT INTO catalogs (id, name, root_path, created_at) VALUES ('nope', 'x', '/x', '2030')");
  auto broken = list_catalog_summaries(db_);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(),
            CatalogError(SqliteError::conversion_failure(0, SqlValueType::Text, "catalog id is not a UUID")));
}

// With one asset of -50 bytes, the summed total would be negative; it reads as 0, while the asset
// is still counted.
TEST_F(CatalogsRepositoryTest, NegativeTotalReadsAsZero) {
  const std::string c = add_catalog("/n");
  add_asset(c, "/n/1.jpg", "1.jpg", "IMAGE", -50);
  auto list = list_catalog_summaries(db_);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].total_bytes, 0u);
  EXPECT_EQ((*list)[0].asset_count, 1u);
}

}  // namespace
}  // namespace lumivane::catalog
