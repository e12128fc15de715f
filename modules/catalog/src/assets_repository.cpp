/*
 * Reads asset rows from the catalogue database and turns them into AssetRecord values, with
 * lookups by catalogue, by asset id, by visibility to an owner, and across all stored content
 * hashes. Every query that returns whole assets selects kAssetColumns and decodes each row with
 * asset_from_row, so that column list and the column indexes read there must stay in step. Text
 * ids are parsed into identifiers as rows are read, and a malformed id fails the whole query
 * instead of being skipped. Visibility is not decided here: asset_visible finds the asset's
 * catalogue and hands the question to catalog_visible.
 */
#include "lumivane/catalog/assets_repository.h"

#include <fmt/format.h>

#include "lumivane/catalog/catalogs_repository.h"
#include "sql_result.h"

namespace lumivane::catalog {

namespace {

// Reads a text column as an identifier. A read failure from row.text, such as a NULL, is passed on
// unchanged, while text that does not parse becomes a conversion failure that names the column and
// carries the given message.
SqlResult<core::Identifier> uuid_column(const SqliteRow& row, int column, const char* message) {
  auto text = row.text(column);
  if (!text) {
    return tl::make_unexpected(std::move(text.error()));
  }
  auto id = core::parse_identifier(*text);
  if (!id) {
    return tl::make_unexpected(SqliteError::conversion_failure(column, SqlValueType::Text, message));
  }
  return *id;
}

}  // namespace

SqlResult<AssetRecord> asset_from_row(const SqliteRow& row) {
  AssetRecord a;
  // The column indexes 0 to 10 follow the order of kAssetColumns. Every column is read before any
  // field is set, so a failing read returns an error and never a half-filled record.
  SQL_TRY_ASSIGN(id, uuid_column(row, 0, "asset id is not a UUID"));
  SQL_TRY_ASSIGN(catalog_id, uuid_column(row, 1, "catalog id is not a UUID"));
  SQL_TRY_ASSIGN(source_path, row.text(2));
  SQL_TRY_ASSIGN(file_name, row.text(3));
  SQL_TRY_ASSIGN(kind, row.text(4));
  SQL_TRY_ASSIGN(byte_size, row.integer(5));
  SQL_TRY_ASSIGN(content_hash, row.text(6));
  SQL_TRY_ASSIGN(modified_at, row.optional_text(7));
  SQL_TRY_ASSIGN(indexed_at, row.text(8));
  SQL_TRY_ASSIGN(metadata, row.optional_text(9));
  SQL_TRY_ASSIGN(still, row.optional_text(10));
  a.id = id;
  a.catalog_id = catalog_id;
  a.source_path = std::move(source_path);
  a.file_name = std::move(file_name);
  a.kind = core::parse_asset_kind(kind);
  a.byte_size = unsigned_or_zero(byte_size);
  a.content_hash = std::move(content_hash);
  a.modified_at = std::move(modified_at);
  a.indexed_at = std::move(indexed_at);
  a.metadata = core::deserialize_media_metadata(metadata);
  a.still = core::deserialize_still_metadata(still);
  return a;
}

CatalogResult<std::vector<AssetRecord>> list_catalog_assets(CatalogConnection& connection,
                                                            const core::Identifier& catalog_id,
                                                            std::uint32_t limit) {
  // The statement is formatted once, on the first call, and reused after that. Newest-indexed
  // assets come first, and assets indexed at the same time are ordered by file name. A limit of 0
  // returns an empty list.
  static const std::string kSql = fmt::format(
      "SELECT {}\nFROM assets\nWHERE catalog_id = ?1\nORDER BY indexed_at DESC, file_name ASC\nLIMIT ?2",
      kAssetColumns);
  auto rows = connection.query_all(kSql, asset_from_row, core::identifier_text(catalog_id),
                                   static_cast<std::int64_t>(limit));
  if (!rows) {
    return fail(rows.error());
  }
  return std::move(*rows);
}

CatalogResult<std::optional<AssetRecord>> catalog_asset_by_id(CatalogConnection& connection,
                                                              const core::Identifier& asset_id) {
  static const std::string kSql = fmt::format("SELECT {} FROM assets WHERE id = ?1", kAssetColumns);
  auto found = connection.query_optional(kSql, asset_from_row, core::identifier_text(asset_id));
  if (!found) {
    return fail(found.error());
  }
  return std::move(*found);
}

CatalogResult<bool> asset_visible(CatalogConnection& connection, const core::Identifier& asset_id,
                                  const std::optional<std::string>& owner) {
  // A missing asset gives false rather than an error, so an unknown id and a hidden one look the
  // same to the caller.
  auto found = connection.query_optional(
      "SELECT catalog_id FROM assets WHERE id = ?1", [](const SqliteRow& row) { return row.text(0); },
      core::identifier_text(asset_id));
  if (!found) {
    return fail(found.error());
  }
  if (!*found) {
    return false;
  }
  // A stored catalogue id that is not a UUID is reported as an error here, not treated as
  // invisible.
  auto catalog_id = core::parse_identifier(**found);
  if (!catalog_id) {
    return fail(CatalogError(std::move(catalog_id.error())));
  }
  return catalog_visible(connection, *catalog_id, owner);
}

CatalogResult<std::unordered_set<std::string>> all_content_hashes(CatalogConnection& connection) {
  // DISTINCT already removes duplicates in SQL, and the set gives callers lookup by hash.
  auto rows = connection.query_all("SELECT DISTINCT content_hash FROM assets",
                                   [](const SqliteRow& row) { return row.text(0); });
  if (!rows) {
    return fail(rows.error());
  }
  return std::unordered_set<std::string>(std::make_move_iterator(rows->begin()),
                                         std::make_move_iterator(rows->end()));
}

}  // namespace lumivane::catalog
