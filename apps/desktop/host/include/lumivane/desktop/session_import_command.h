#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// `session_import`: catalogues the chosen folders and files into the project's own catalogue (made on its
// first import), brings back photos removed from the project under those paths, and answers the summed
// ingest report. The whole import runs on the pool for blocking work under the catalog lock.
Task<void> session_import_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
