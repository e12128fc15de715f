#include "lumivane/desktop/video_command_helpers.h"

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/core/asset_kind.h"
#include "lumivane/core/log.h"

namespace lumivane::desktop {

using core::IpcErrorCode;

tl::expected<catalog::AssetRecord, core::IpcError> resolve_video_asset(
    catalog::CatalogConnection& connection, const core::Identifier& asset_id,
    const std::optional<std::string>& owner) {
  const auto unavailable = [] {
    return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, "Ese video no está disponible."));
  };
  auto visible = catalog::asset_visible(connection, asset_id, owner);
  if (!visible) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(visible.error())));
  if (!*visible) return unavailable();
  auto record = catalog::catalog_asset_by_id(connection, asset_id);
  if (!record) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(record.error())));
  if (!*record) return unavailable();
  if ((*record)->kind != core::AssetKind::Video) {
    return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, "Ese archivo no es un video."));
  }
  return std::move(**record);
}

core::IpcError video_task_lost() {
  LV_LOG_ERROR("lumivane_desktop_lib::commands::video", "video background task did not complete");
  return core::command_error_default(IpcErrorCode::Internal);
}

}  // namespace lumivane::desktop
