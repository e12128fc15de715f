#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {

inline constexpr std::string_view kCatalogLockPoisoned = "the catalog lock is poisoned";
inline constexpr std::string_view kSessionLockPoisoned = "the session lock is poisoned";

// The identifier of an `assetId` argument, or InvalidInput "Ese identificador de archivo no es válido.".
tl::expected<core::Identifier, core::IpcError> parse_asset_id(std::string_view text);

// The signed-in user's subject, nothing when signed out, or the internal error of a poisoned session lock.
tl::expected<std::optional<std::string>, core::IpcError> signed_in_owner_id(const AppState& state);

// The asset when it exists and the owner may see it, nothing otherwise; catalogue failures as command errors.
// The caller holds the catalog lock.
tl::expected<std::optional<catalog::AssetRecord>, core::IpcError> visible_asset(
    catalog::CatalogConnection& connection, const core::Identifier& asset_id,
    const std::optional<std::string>& owner);

// The asset if the owner may see it. Takes the catalog lock, so it runs on the pool for blocking work.
tl::expected<catalog::AssetRecord, core::IpcError> resolve_asset_file(
    const CatalogHandle& catalog, const core::Identifier& asset_id, const std::optional<std::string>& owner);

// Takes the catalog lock and runs `body` with the connection; a poisoned lock answers its internal error.
template <typename Body>
CommandResult with_catalog(const CatalogHandle& catalog, Body&& body) {
  auto guard = catalog->lock();
  if (!guard) {
    return tl::unexpected(core::command_error(core::IpcErrorCode::Internal, kCatalogLockPoisoned));
  }
  return body(**guard);
}

}  // namespace lumivane::desktop
