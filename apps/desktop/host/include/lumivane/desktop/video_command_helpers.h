#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {

// The asset a per-video command names, when the owner may see it and it is a video: otherwise InvalidInput
// "Ese video no está disponible." or "Ese archivo no es un video.". The caller holds the catalog lock.
tl::expected<catalog::AssetRecord, core::IpcError> resolve_video_asset(
    catalog::CatalogConnection& connection, const core::Identifier& asset_id,
    const std::optional<std::string>& owner);

// The answer of a per-video command whose blocking work was lost; logs the loss.
core::IpcError video_task_lost();

// What every per-video command reads before its blocking work: the `assetId` argument (InvalidInput "Ese
// identificador de archivo no es válido.") and the signed-in owner.
struct VideoCallStart {
  core::Identifier asset_id;
  std::optional<std::string> owner;
};
tl::expected<VideoCallStart, core::IpcError> begin_video_call(const AppState& state,
                                                              const nlohmann::ordered_json& args);

// `work` as the blocking part of a video command: an exception it lets out answers video_task_lost.
template <typename Work>
auto guarded_video_work(Work work) {
  return [work = std::move(work)]() mutable -> CommandResult {
    try {
      return work();
    } catch (...) {
      return tl::unexpected(video_task_lost());
    }
  };
}

}  // namespace lumivane::desktop
