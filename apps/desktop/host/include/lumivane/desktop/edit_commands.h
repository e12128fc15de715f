#pragma once

#include <memory>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The stored edit of an asset the owner may use: its text, or null.
Task<void> edit_get_command(std::shared_ptr<AppState> state, CommandCall call);

// Stores (text) or deletes (null) the edit of an asset the owner may use; answers null.
Task<void> edit_save_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
