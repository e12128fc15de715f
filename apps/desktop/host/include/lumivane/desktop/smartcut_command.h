#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// `smartcut_analyse` {path, targetSeconds}: one analysis at a time; the recording is checked here, the passes
// run on the pool for blocking work, and the analysed file is allowed for the media server only once the
// analysis succeeded. Progress is read by `smartcut_progress`; `task_cancel` stops a running analysis.
Task<void> smartcut_analyse_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
