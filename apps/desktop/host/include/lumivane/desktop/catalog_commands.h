#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The JSON forms the page receives (keys in this order).
nlohmann::ordered_json catalog_summary_to_json(const catalog::CatalogSummary& summary);
nlohmann::ordered_json asset_record_to_json(const catalog::AssetRecord& asset);

// Rows asked of catalog_list_assets: 500 when no limit is given, at least 1 and at most 2000.
std::uint32_t effective_asset_limit(std::optional<std::uint32_t> requested);

// The catalogue commands. Each reads the owner first and does all its catalogue work (under the catalog lock)
// on the pool for blocking work, so no worker thread ever waits for that lock.
Task<void> catalog_list_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> catalog_list_active_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> catalog_list_archived_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> catalog_list_assets_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> catalog_archive_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> catalog_restore_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
