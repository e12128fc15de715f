#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/sqlite.h"
#include "lumivane/core/asset_kind.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/media_metadata.h"

namespace lumivane::catalog {

// One catalogued file: a row of `assets`.
struct AssetRecord {
  core::Identifier id;
  core::Identifier catalog_id;
  std::string source_path;
  std::string file_name;
  core::AssetKind kind = core::AssetKind::Unknown;
  std::uint64_t byte_size = 0;
  std::string content_hash;
  std::optional<std::string> modified_at;
  std::string indexed_at;
  std::optional<core::MediaMetadata> metadata;
  std::optional<core::StillMetadata> still;

  friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
};

// The one column list of every read of `assets`; its order is the column index of asset_from_row.
inline constexpr std::string_view kAssetColumns =
    "id, catalog_id, source_path, file_name, kind, byte_size,\n"
    "content_hash, modified_at, indexed_at, metadata, still";

// Maps columns 0..10 (kAssetColumns order). Metadata that does not decode reads as absent; a negative size
// reads as 0; an id that is not a UUID fails the row.
SqlResult<AssetRecord> asset_from_row(const SqliteRow& row);

// At most `limit` assets of the catalogue, most recently indexed first, equal times by file name (byte
// order).
CatalogResult<std::vector<AssetRecord>> list_catalog_assets(CatalogConnection& connection,
                                                            const core::Identifier& catalog_id,
                                                            std::uint32_t limit);

// The asset with this id, whatever its catalogue's state; none when there is no such row.
CatalogResult<std::optional<AssetRecord>> catalog_asset_by_id(CatalogConnection& connection,
                                                              const core::Identifier& asset_id);

// Whether the asset exists and its catalogue is visible to the owner (catalog_visible).
CatalogResult<bool> asset_visible(CatalogConnection& connection, const core::Identifier& asset_id,
                                  const std::optional<std::string>& owner);

// Every content hash of every asset, whatever its catalogue or owner.
CatalogResult<std::unordered_set<std::string>> all_content_hashes(CatalogConnection& connection);

}  // namespace lumivane::catalog
