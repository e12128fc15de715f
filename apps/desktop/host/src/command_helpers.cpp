/*
 * Shared lookups for command bodies: parsing an asset id, reading the signed-in owner from the
 * session, and fetching an asset record only when that owner may see it. Each failure is turned
 * into an IPC error, with lock failures reported as Internal.
 */
#include "lumivane/desktop/command_helpers.h"

#include "lumivane/catalog/catalog_error.h"

namespace lumivane::desktop {

using core::IpcErrorCode;

tl::expected<core::Identifier, core::IpcError> parse_asset_id(std::string_view text) {
  auto parsed = core::parse_identifier(text);
  if (!parsed) {
    return tl::unexpected(
        core::command_error(IpcErrorCode::InvalidInput, "Ese identificador de archivo no es válido."));
  }
  return *parsed;
}

// No session is not an error: the owner is then an empty optional, which callers pass on to the
// visibility checks as is.
tl::expected<std::optional<std::string>, core::IpcError> signed_in_owner_id(const AppState& state) {
  auto guard = state.session->read();
  if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kSessionLockPoisoned));
  const std::optional<AuthSession>& session = **guard;
  if (!session) return std::optional<std::string>();
  return std::optional<std::string>(session->user.subject);
}

// Returns an empty optional for an asset the owner may not see; the record is fetched only after
// visibility is confirmed.
tl::expected<std::optional<catalog::AssetRecord>, core::IpcError> visible_asset(
    catalog::CatalogConnection& connection, const core::Identifier& asset_id,
    const std::optional<std::string>& owner) {
  auto visible = catalog::asset_visible(connection, asset_id, owner);
  if (!visible) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(visible.error())));
  if (!*visible) return std::optional<catalog::AssetRecord>();
  auto record = catalog::catalog_asset_by_id(connection, asset_id);
  if (!record) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(record.error())));
  return std::move(*record);
}

tl::expected<catalog::AssetRecord, core::IpcError> resolve_asset_file(
    const CatalogHandle& catalog, const core::Identifier& asset_id, const std::optional<std::string>& owner) {
  // The catalogue lock is held across both the visibility check and the record fetch, so they read
  // under one lock.
  auto guard = catalog->lock();
  if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kCatalogLockPoisoned));
  auto record = visible_asset(**guard, asset_id, owner);
  if (!record) return tl::unexpected(std::move(record.error()));
  // Unlike visible_asset, a hidden asset becomes an InvalidInput error here.
  if (!*record) {
    return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, "Ese archivo no está disponible."));
  }
  return std::move(**record);
}

}  // namespace lumivane::desktop
