#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// Curates the session's photos, stores the outcome as their recommendation and answers the report.
Task<void> session_curate_command(std::shared_ptr<AppState> state, CommandCall call);
// The session's photos (at most 20,000) with measurements, score and verdict.
Task<void> session_review_command(std::shared_ptr<AppState> state, CommandCall call);
// Records the user's verdict on one photo with the recommendation and score that stand now.
Task<void> session_decide_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
