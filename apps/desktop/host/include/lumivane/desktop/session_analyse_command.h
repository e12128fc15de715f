#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The logical processors this process may run on (its CPU affinity), 0 when that cannot be read.
unsigned usable_processors();

// `session_analyse`: measures every photo of the project not yet measured by this analyser and stores its
// measurements and score. The run holds the catalog lock on the pool for blocking work; the photos are
// measured on worker threads, at most four at once, and the progress counters move chunk by chunk.
Task<void> session_analyse_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
