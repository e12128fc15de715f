#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"

namespace lumivane::desktop {

// The asset a per-video command names, when the owner may see it and it is a video: otherwise InvalidInput
// "Ese video no está disponible." or "Ese archivo no es un video.". The caller holds the catalog lock.
tl::expected<catalog::AssetRecord, core::IpcError> resolve_video_asset(
    catalog::CatalogConnection& connection, const core::Identifier& asset_id,
    const std::optional<std::string>& owner);

// The answer of a per-video command whose blocking work was lost; logs the loss.
core::IpcError video_task_lost();

}  // namespace lumivane::desktop
