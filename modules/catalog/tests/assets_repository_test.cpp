/*
 * Tests how the assets repository maps stored rows, lists and looks up assets, and decides
 * visibility. The read_row helper replaces the table's contents with one row and reads it back
 * through catalog_asset_by_id. When the id is not a UUID, it reads the row through
 * list_catalog_assets instead. The tests separate lenient fields from fatal ones. Undecodable
 * metadata or still JSON reads as absent, a negative size as 0, and an unrecognised kind as
 * Unknown. Non-UUID ids and a text byte size fail the mapping with the failing column's index.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalogs_repository.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using testing::exec;
using testing::exec_bound;
using testing::id_of;

// Both are fixed UUID texts, so id_of can parse them and the rows can be looked up by id.
constexpr const char* kCatalog = "11111111-1111-4111-8111-111111111111";
constexpr const char* kAsset = "22222222-2222-4222-8222-222222222222";
constexpr const char* kMetadata =
    R"({"container":"mov","durationSeconds":2.5,"video":{"codec":"h264","width":1920,"height":1080,)"
    R"("frameRate":25.0,"pixelFormat":"yuv420p"},"audioStreamCount":1})";
constexpr const char* kStill =
    R"({"pixelWidth":6000,"pixelHeight":4000,"capturedAt":"2024:05:01 10:00:00","capturedAtHasOffset":false,)"
    R"("cameraMake":"Maker","cameraModel":"M1","lensModel":null,"iso":400,"exposureSeconds":0.004,"fNumber":2.8,)"
    R"("focalLengthMm":50.0,"orientation":1})";

class AssetsRepositoryTest : public testing::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // The second catalogue, whose id is not a UUID, exists so an asset row can name it as its
    // catalogue in the failure cases.
    exec(db_, std::string("INSERT INTO catalogs (id, name, root_path, created_at) VALUES ('") + kCatalog +
                  "', 'c', '/c', 't'), ('not-a-uuid', 'x', '/x', 't')");
  }

  // Writes one row with the given overrides and maps it through catalog_asset_by_id.
  CatalogResult<std::optional<AssetRecord>> read_row(const std::string& id, const std::string& catalog,
                                                     const std::string& kind,
                                                     const std::string& byte_size_sql,
                                                     std::optional<std::string> metadata,
                                                     std::optional<std::string> still) {
    // The table is emptied so the listing fallback returns exactly this row.
    exec(db_, "DELETE FROM assets");
    // byte_size_sql is spliced in as SQL text rather than bound, so cases can store a negative
    // number or a quoted string.
    exec_bound(db_,
               "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
               "modified_at, indexed_at, metadata, still) VALUES (?1, ?2, '/c/a.mov', 'a.mov', ?3, " +
                   byte_size_sql + ", 'abc', NULL, '2024-05-01T10:00:00+00:00', ?4, ?5)",
               id, catalog, kind, metadata, still);
    auto id_value = core::parse_identifier(id);
    auto lookup_id = id_value ? *id_value : core::Identifier{};
    if (!id_value) {
      // The row cannot be looked up by an id that is not a UUID; list it instead.
      auto listed = list_catalog_assets(db_, id_of(kCatalog), 10);
      if (!listed) return tl::make_unexpected(listed.error());
      return listed->empty() ? std::nullopt : std::optional<AssetRecord>(listed->front());
    }
    return catalog_asset_by_id(db_, lookup_id);
  }
};

TEST_F(AssetsRepositoryTest, RowMapping) {
  auto full = read_row(kAsset, kCatalog, "VIDEO", "2048", kMetadata, kStill);
  ASSERT_TRUE(full && *full) << catalog_error_text(full.error());
  const AssetRecord& a = **full;
  EXPECT_EQ(a.id, id_of(kAsset));
  EXPECT_EQ(a.catalog_id, id_of(kCatalog));
  EXPECT_EQ(a.source_path, "/c/a.mov");
  EXPECT_EQ(a.file_name, "a.mov");
  EXPECT_EQ(a.kind, core::AssetKind::Video);
  EXPECT_EQ(a.byte_size, 2048u);
  EXPECT_EQ(a.content_hash, "abc");
  EXPECT_EQ(a.modified_at, std::nullopt);
  EXPECT_EQ(a.indexed_at, "2024-05-01T10:00:00+00:00");
  ASSERT_TRUE(a.metadata);
  EXPECT_EQ(a.metadata->duration_seconds, 2.5);
  ASSERT_TRUE(a.metadata->video);
  EXPECT_EQ(a.metadata->video->width, 1920u);
  ASSERT_TRUE(a.still);
  EXPECT_EQ(a.still->iso, 400u);
  EXPECT_EQ(a.still->camera_model, "M1");

  struct Case {
    const char* name;
    std::string kind;
    std::string byte_size_sql;
    std::optional<std::string> metadata;
    std::optional<std::string> still;
    core::AssetKind expected_kind;
    std::uint64_t expected_size;
    bool has_metadata;
    bool has_still;
  };
  // Each case changes one field and checks that the row still maps, with that field falling back
  // as listed.
  const Case cases[] = {
      {"undecodable metadata reads absent", "IMAGE", "1", "{not json", kStill, core::AssetKind::Image, 1,
       false, true},
      // Malformed JSON cannot be stored in `still` at all (the capture-time index evaluates it), so the
      // undecodable case is well-formed JSON of the wrong shape.
      {"undecodable still reads absent", "RAW_IMAGE", "1", kMetadata, R"({"pixelWidth":"wide"})",
       core::AssetKind::RawImage, 1, true, false},
      {"metadata with trailing text reads absent", "AUDIO", "1", std::string(kMetadata) + "x", std::nullopt,
       core::AssetKind::Audio, 1, false, false},
      {"negative size reads 0", "IMAGE", "-1", std::nullopt, std::nullopt, core::AssetKind::Image, 0, false,
       false},
      {"stored UNKNOWN", "UNKNOWN", "7", std::nullopt, std::nullopt, core::AssetKind::Unknown, 7, false,
       false},
      {"unrecognised kind", "image", "7", std::nullopt, std::nullopt, core::AssetKind::Unknown, 7, false,
       false},
  };
  for (const Case& c : cases) {
    auto row = read_row(kAsset, kCatalog, c.kind, c.byte_size_sql, c.metadata, c.still);
    ASSERT_TRUE(row && *row) << c.name;
    EXPECT_EQ((*row)->kind, c.expected_kind) << c.name;
    EXPECT_EQ((*row)->byte_size, c.expected_size) << c.name;
    EXPECT_EQ((*row)->metadata.has_value(), c.has_metadata) << c.name;
    EXPECT_EQ((*row)->still.has_value(), c.has_still) << c.name;
  }
}

TEST_F(AssetsRepositoryTest, RowsThatFailToMap) {
  auto bad_id = read_row("not-a-uuid", kCatalog, "IMAGE", "1", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad_id);
  // Errors name the column that failed: 0 for the asset id, 1 for the catalogue id, 5 for
  // byte_size.
  EXPECT_EQ(bad_id.error(),
            CatalogError(SqliteError::conversion_failure(0, SqlValueType::Text, "asset id is not a UUID")));

  auto bad_catalog = read_row(kAsset, "not-a-uuid", "IMAGE", "1", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad_catalog);
  EXPECT_EQ(bad_catalog.error(),
            CatalogError(SqliteError::conversion_failure(1, SqlValueType::Text, "catalog id is not a UUID")));

  auto text_size = read_row(kAsset, kCatalog, "IMAGE", "'many'", std::nullopt, std::nullopt);
  ASSERT_FALSE(text_size);
  ASSERT_EQ(text_size.error().kind(), CatalogErrorKind::Sqlite);
  const auto& sql = std::get<SqliteError>(text_size.error().value);
  EXPECT_EQ(sql.kind, SqliteError::Kind::InvalidColumnType);
  EXPECT_EQ(sql.column, 5);
  EXPECT_EQ(sql.type, SqlValueType::Text);
}

TEST_F(AssetsRepositoryTest, ListingOrderAndLimit) {
  add_asset(kCatalog, "/c/old.jpg", "old.jpg", "IMAGE", 1, "2024-01-01T00:00:00+00:00");
  add_asset(kCatalog, "/c/b.jpg", "b.jpg", "IMAGE", 1, "2024-03-01T00:00:00+00:00");
  add_asset(kCatalog, "/c/B.jpg", "B.jpg", "IMAGE", 1, "2024-03-01T00:00:00+00:00");
  add_asset(kCatalog, "/c/a.jpg", "a.jpg", "IMAGE", 1, "2024-03-01T00:00:00+00:00");
  add_asset(kCatalog, "/c/new.jpg", "new.jpg", "IMAGE", 1, "2024-04-01T00:00:00+00:00");

  auto names = [&](std::uint32_t limit) {
    std::vector<std::string> out;
    auto list = list_catalog_assets(db_, id_of(kCatalog), limit);
    EXPECT_TRUE(list);
    for (const auto& a : list.value_or(std::vector<AssetRecord>{})) out.push_back(a.file_name);
    return out;
  };
  // Assets are ordered newest indexed_at first. Ties go by file name in byte order, so "B.jpg"
  // sorts before "a.jpg" and "b.jpg". A limit of 0 returns nothing.
  EXPECT_THAT(names(500), ::testing::ElementsAre("new.jpg", "B.jpg", "a.jpg", "b.jpg", "old.jpg"));
  EXPECT_THAT(names(2), ::testing::ElementsAre("new.jpg", "B.jpg"));
  EXPECT_THAT(names(0), ::testing::IsEmpty());
}

TEST_F(AssetsRepositoryTest, VisibilityFollowsTheCatalogue) {
  const std::string asset = add_asset(kCatalog, "/c/a.jpg", "a.jpg");
  // With no owner given, an asset of a live catalogue is visible. With owner "ana" it is not, and
  // neither is an unknown id.
  EXPECT_EQ(asset_visible(db_, id_of(asset), std::nullopt), true);
  EXPECT_EQ(asset_visible(db_, id_of(asset), "ana"), false);
  EXPECT_EQ(asset_visible(db_, core::new_identifier(), std::nullopt), false);

  // Archiving hides the asset from asset_visible, but catalog_asset_by_id still finds it.
  ASSERT_EQ(archive_catalog(db_, id_of(kCatalog)), true);
  EXPECT_EQ(asset_visible(db_, id_of(asset), std::nullopt), false);
  auto found = catalog_asset_by_id(db_, id_of(asset));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->has_value());

  exec(db_,
       "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
       "indexed_at) "
       "VALUES ('33333333-3333-4333-8333-333333333333', 'not-a-uuid', '/x/a', 'a', 'IMAGE', 1, 'h', 't')");
  // A stored catalogue id that is not a UUID makes asset_visible fail with InvalidIdentifier
  // rather than answer false.
  auto corrupt = asset_visible(db_, id_of("33333333-3333-4333-8333-333333333333"), std::nullopt);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(),
            CatalogError(core::CoreError{core::CoreErrorKind::InvalidIdentifier, "not-a-uuid"}));
}

}  // namespace
}  // namespace lumivane::catalog
