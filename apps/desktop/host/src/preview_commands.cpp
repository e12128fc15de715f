/*
 * Commands for asset previews: building one for an asset at a requested size, and pruning cache
 * entries that no catalogued asset uses. Both do their work on the blocking pool and answer with
 * JSON. asset_preview_with takes the producing function as a parameter, and the public command
 * binds it to media::get_preview.
 */
#include "lumivane/desktop/preview_commands.h"

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/media/preview.h"
#include "lumivane/media/preview_cache_prune.h"

namespace lumivane::desktop {

using core::IpcErrorCode;
using nlohmann::ordered_json;

Task<void> asset_preview_command(std::shared_ptr<AppState> state, CommandCall call) {
  return asset_preview_with(std::move(state), std::move(call), &media::get_preview);
}

Task<void> asset_preview_with(std::shared_ptr<AppState> state, CommandCall call, PreviewProducer produce) {
  auto asset_id = parse_asset_id(call.args.at("assetId").get<std::string>());
  if (!asset_id) {
    answer(call.responder, tl::unexpected(asset_id.error()));
    co_return;
  }
  // The dispatcher has already refused any other text.
  const media::PreviewSize size = *media::parse_preview_size(call.args.at("size").get<std::string>());
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(owner.error()));
    co_return;
  }
  auto work = [catalog = state->catalog, previews = state->previews, owner = *owner, id = *asset_id, size,
               produce]() -> CommandResult {
    auto asset = resolve_asset_file(catalog, id, owner);  // releases the catalog lock when it returns
    if (!asset) return tl::unexpected(asset.error());
    // Only stills carry an orientation; every other kind passes none.
    const std::optional<std::uint16_t> orientation = asset->still ? asset->still->orientation : std::nullopt;
    return media::preview_result_to_json(
        produce(*previews, asset->content_hash, asset->source_path, asset->kind, size, orientation));
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> preview_cache_prune_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto work = [catalog = state->catalog, previews = state->previews]() -> CommandResult {
    // The guard lives until the lambda returns, so the catalogue stays locked through the whole
    // prune, and work that takes the lock cannot add an asset while entries are being removed.
    auto guard = catalog->lock();
    if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kCatalogLockPoisoned));
    auto known = catalog::all_content_hashes(**guard);
    if (!known) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(known.error())));
    // A cache key is kept exactly when it is one of the catalogue's content hashes; the count the
    // prune returns is sent back as a JSON number.
    const std::uint64_t bytes = media::prune_preview_cache(
        *previews, [&known](std::string_view key) { return known->contains(std::string(key)); });
    return ordered_json(bytes);
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
