#pragma once

#include <memory>

#include "lumivane/catalog/ingest.h"
#include "lumivane/core/media_prober.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The prober every ingest of the program hands to the catalogue.
std::unique_ptr<core::MediaProber> ingest_media_prober(const AppState& state);

// The still metadata reader every ingest of the program hands to the catalogue: the EXIF reader, its error
// given as the display text of its command error.
const catalog::StillMetadataReader& ingest_still_reader();

// `catalog_index_folder`: indexes one folder of this computer into its own catalogue, or into a project's,
// and answers the ingest report. The whole ingest runs on the pool for blocking work under the catalog lock.
Task<void> catalog_index_folder_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
