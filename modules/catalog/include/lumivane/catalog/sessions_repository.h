#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/measurement.h"
#include "lumivane/core/session.h"

namespace lumivane::catalog {

// One photo of a session's catalogue with this session's own measurement, score and decision.
struct SessionAssetRow {
  AssetRecord asset;
  std::optional<core::ImageSignals> signals;
  std::optional<core::Score> score;
  std::optional<core::Verdict> verdict;

  friend bool operator==(const SessionAssetRow&, const SessionAssetRow&) = default;
};

// Maps one `sessions` row (id, catalog_id, name, status, created_at, updated_at, pipeline_version,
// app_version, owner_id). A catalogue id that is not a UUID reads as none; an unknown status as DRAFT.
SqlResult<core::Session> session_from_row(const SqliteRow& row);

CatalogResult<std::optional<core::Session>> load_session(CatalogConnection& connection,
                                                         const core::Identifier& session_id);

// The session as the owner may see it: same owner (both none, or equal text) and, when it has a catalogue,
// that catalogue visible to the owner. Missing and hidden sessions alike are none.
CatalogResult<std::optional<core::Session>> session_for_owner(CatalogConnection& connection,
                                                              const core::Identifier& session_id,
                                                              const std::optional<std::string>& owner);

// The session asset view: every non-video asset of the catalogue not removed from the session, scored photos
// first (highest value first), then the rest, ties by file name; at most `limit` rows. It checks neither
// owner nor archive state: callers reach the session through session_for_owner first.
CatalogResult<std::vector<SessionAssetRow>> session_asset_rows(CatalogConnection& connection,
                                                               const core::Identifier& session_id,
                                                               const core::Identifier& catalog_id,
                                                               std::uint32_t limit);

// Writes a new row with every column of the session.
CatalogResult<void> insert_session(CatalogConnection& connection, const core::Session& session);

// The stored ids of the owner's sessions (both none, or equal text), most recently updated first. The texts
// are returned as stored; callers parse them.
CatalogResult<std::vector<std::string>> session_ids_of_owner(CatalogConnection& connection,
                                                             const std::optional<std::string>& owner);

// Sets the name and stamps updated_at in one update; an unknown id changes nothing.
CatalogResult<void> rename_session(CatalogConnection& connection, const core::Identifier& session_id,
                                   std::string_view name);

// Takes one photo out of the session; true when the pair was not already removed.
CatalogResult<bool> remove_session_asset(CatalogConnection& connection, const core::Identifier& session_id,
                                         const core::Identifier& asset_id, std::string_view removed_at);

// Command guards shared by every command that takes a session id.
// InvalidInput "Ese identificador de proyecto no es válido." for text that is not a UUID.
tl::expected<core::Identifier, core::IpcError> parse_session_id(std::string_view text);

// session_for_owner as a command guard: InvalidInput "Ese proyecto no está disponible." when the session is
// missing or hidden from the owner; a catalogue failure through catalog_error_to_ipc.
tl::expected<core::Session, core::IpcError> load_owned_session(CatalogConnection& connection,
                                                               const core::Identifier& session_id,
                                                               const std::optional<std::string>& owner);

}  // namespace lumivane::catalog
