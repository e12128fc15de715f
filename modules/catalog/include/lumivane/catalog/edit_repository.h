#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"

namespace lumivane::catalog {

// An asset's stored edit may hold at most this many bytes of text.
inline constexpr std::size_t kMaxEditBytes = 16'384;
// Deepest nesting of arrays and objects a stored edit may have.
inline constexpr std::size_t kMaxEditDepth = 128;

// The asset's stored edit text, or none when it has no edit.
CatalogResult<std::optional<std::string>> stored_edit(CatalogConnection& connection,
                                                      const core::Identifier& asset_id);

// Stores `params` byte for byte as the asset's edit (replacing an earlier one and stamping the time); none
// deletes the edit. A text over kMaxEditBytes is Domain "the edit is too large"; one that is not exactly one
// JSON value (nested at most kMaxEditDepth deep) is MetadataEncode. A refused save leaves the stored row as
// it was. The caller has checked that the owner may use the asset.
CatalogResult<void> save_edit(CatalogConnection& connection, const core::Identifier& asset_id,
                              const std::optional<std::string>& params);

}  // namespace lumivane::catalog
