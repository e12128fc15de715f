#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"

// Every operation takes the one catalogue connection from a caller that holds the catalogue mutex and opens
// no transaction of its own. The owner is the signed-in user's subject, or none when nobody is signed in.
namespace lumivane::catalog {

// One catalogue as the library lists it.
struct CatalogSummary {
  core::Identifier id;
  std::string name;
  std::string root_path;
  std::uint64_t asset_count = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> last_indexed_at;

  friend bool operator==(const CatalogSummary&, const CatalogSummary&) = default;
};

enum class CatalogState { Active, Archived, Missing };

// The id of the catalogue whose root path is exactly `root_path`; a new one (named `name`) when there is
// none. An existing catalogue is returned as it is: not renamed, not restored.
CatalogResult<core::Identifier> catalog_get_or_create(CatalogConnection& connection, std::string_view name,
                                                      std::string_view root_path);

// Stamps the current time as the latest indexing; an unknown id changes nothing.
CatalogResult<void> set_catalog_last_indexed(CatalogConnection& connection,
                                             const core::Identifier& catalog_id);

// Every catalogue, archived ones included, oldest first, with its asset count and total size.
CatalogResult<std::vector<CatalogSummary>> list_catalog_summaries(CatalogConnection& connection);

CatalogResult<CatalogState> catalog_state(CatalogConnection& connection, const core::Identifier& catalog_id);

// True when the catalogue is archived afterwards. An active catalogue that a session not in status ARCHIVED
// still uses is left alone (false); archiving twice keeps the first time.
CatalogResult<bool> archive_catalog(CatalogConnection& connection, const core::Identifier& catalog_id);

// True when the catalogue exists (it is active afterwards).
CatalogResult<bool> unarchive_catalog(CatalogConnection& connection, const core::Identifier& catalog_id);

// The owner rule: signed in, every one of at least one session using the catalogue is the owner's; signed
// out, no session uses it or none of those that do has an owner.
CatalogResult<bool> catalog_owned_by(CatalogConnection& connection, const core::Identifier& catalog_id,
                                     const std::optional<std::string>& owner);

// catalog_owned_by and not archived.
CatalogResult<bool> catalog_visible(CatalogConnection& connection, const core::Identifier& catalog_id,
                                    const std::optional<std::string>& owner);

}  // namespace lumivane::catalog
