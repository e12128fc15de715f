#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// Delivery of a session's photos: the kept photos copied to a folder with a manifest and a recorded run
// (`session_export`), the recorded runs (`session_exports`), and chosen photos with their edited copies
// packed into one ZIP file (`session_export_zip`, one at a time, cancelled by task_cancel between two files).
Task<void> session_export_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_exports_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_export_zip_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
