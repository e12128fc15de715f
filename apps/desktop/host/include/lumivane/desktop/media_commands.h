#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The state of the stored toolchain's tools ("-version" runs on the pool for blocking work).
Task<void> media_toolchain_status_command(std::shared_ptr<AppState> state, CommandCall call);

// The media metadata of one catalogued video; FFprobe runs after the catalog lock is released.
Task<void> video_probe_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
