/*
 * Two commands that run media-tool work on the blocking pool and answer with JSON: one reports the
 * toolchain's status, the other probes a video asset from the catalogue.
 */
#include "lumivane/desktop/media_commands.h"

#include "lumivane/core/media_metadata.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/video_command_helpers.h"
#include "lumivane/media/media_probe.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::desktop {

using core::IpcErrorCode;

Task<void> media_toolchain_status_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto work = [toolchain = state->toolchain]() -> CommandResult {
    return media::toolchain_status_to_json(media::toolchain_status(*toolchain));
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> video_probe_command(std::shared_ptr<AppState> state, CommandCall call) {
  // at and get throw when assetId is missing or not a string; only an id that fails to parse is
  // answered here.
  auto asset_id = parse_asset_id(call.args.at("assetId").get<std::string>());
  if (!asset_id) {
    answer(call.responder, tl::unexpected(asset_id.error()));
    co_return;
  }
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(owner.error()));
    co_return;
  }
  auto work = [catalog = state->catalog, toolchain = state->toolchain, id = *asset_id,
               owner = *owner]() -> CommandResult {
    try {
      std::string source;
      {
        // The catalogue lock is held only while the source path is looked up. Its scope ends
        // before probing, so a slow probe does not hold up other catalogue work.
        auto guard = catalog->lock();
        if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kCatalogLockPoisoned));
        auto record = resolve_video_asset(**guard, id, owner);
        if (!record) return tl::unexpected(std::move(record.error()));
        source = std::move(record->source_path);
      }
      auto metadata = media::probe_media(*toolchain, source);
      if (!metadata) return tl::unexpected(std::move(metadata.error()));
      return core::media_metadata_to_json(*metadata);
    } catch (...) {
      // Any exception in the work, from locking, lookup or probing, is answered as a lost task
      // instead of escaping to the pool.
      return tl::unexpected(video_task_lost());
    }
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
