#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "lumivane/core/asset_kind.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::desktop {

// What asset_preview hands the file work to (media::get_preview outside tests).
using PreviewProducer = media::PreviewResult (*)(const std::filesystem::path& cache_root,
                                                 std::string_view key, const std::filesystem::path& source,
                                                 core::AssetKind kind, media::PreviewSize size,
                                                 std::optional<std::uint16_t> orientation);

// asset_preview {assetId, size}: the PreviewResult of a catalogued file the owner may see. The catalog lock
// is held only for the two lookups; the preview is made after it is released.
Task<void> asset_preview_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> asset_preview_with(std::shared_ptr<AppState> state, CommandCall call, PreviewProducer produce);

// preview_cache_prune {}: drops cached previews of contents no catalogue holds any more, under the catalog
// lock so no asset arrives meanwhile, and answers the bytes the cache still occupies.
Task<void> preview_cache_prune_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
