/*
 * Shared steps for video commands. They parse the asset id and the signed-in owner, then resolve
 * the asset visible to that owner and confirm it is a video. Failures come back as IPC errors
 * ready to answer.
 */
#include "lumivane/desktop/video_command_helpers.h"

#include "lumivane/core/asset_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/desktop/command_helpers.h"

namespace lumivane::desktop {

using core::IpcErrorCode;

tl::expected<catalog::AssetRecord, core::IpcError> resolve_video_asset(
    catalog::CatalogConnection& connection, const core::Identifier& asset_id,
    const std::optional<std::string>& owner) {
  auto record = visible_asset(connection, asset_id, owner);
  if (!record) return tl::unexpected(std::move(record.error()));
  // The lookup worked but found nothing. A missing asset and one hidden from this owner get the
  // same refusal.
  if (!*record) {
    return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, "Ese video no está disponible."));
  }
  if ((*record)->kind != core::AssetKind::Video) {
    return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, "Ese archivo no es un video."));
  }
  return std::move(**record);
}

// Logs without detail and returns the generic internal error.
core::IpcError video_task_lost() {
  LV_LOG_ERROR("lumivane_desktop_lib::commands::video", "video background task did not complete");
  return core::command_error_default(IpcErrorCode::Internal);
}

tl::expected<VideoCallStart, core::IpcError> begin_video_call(const AppState& state,
                                                              const nlohmann::ordered_json& args) {
  auto asset_id = parse_asset_id(args.at("assetId").get_ref<const std::string&>());
  if (!asset_id) return tl::unexpected(std::move(asset_id.error()));
  // The asset id is parsed before the owner, so a malformed id is reported even when no one is
  // signed in.
  auto owner = signed_in_owner_id(state);
  if (!owner) return tl::unexpected(std::move(owner.error()));
  return VideoCallStart{*asset_id, std::move(*owner)};
}

}  // namespace lumivane::desktop
