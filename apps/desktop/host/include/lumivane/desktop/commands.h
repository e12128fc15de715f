#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/core/ipc_error.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// What a command answers: its JSON result (null for none) or its command error.
using CommandResult = tl::expected<nlohmann::ordered_json, core::IpcError>;

// Answers `responder` once with `result`: resolve with the value, or reject with the error's JSON form.
void answer(const Responder& responder, CommandResult result);

// The error of a command whose part of the application this build does not contain.
core::IpcError command_unavailable(std::string_view name);

// The synchronous commands of the command layer; each runs on the main thread and reads only memory.
CommandResult app_info(const AppState& state);
CommandResult session_export_zip_progress();
CommandResult editor_launch();
CommandResult task_cancel(const AppState& state);
CommandResult diagnostics_fail();

// Progress snapshots of the long jobs, read from the process-wide counters.
CommandResult session_analyse_progress();
CommandResult session_best_progress();
CommandResult smartcut_progress_snapshot();
CommandResult project_render_progress();
CommandResult tool_rescue_progress();
CommandResult ai_batch_progress_snapshot();
CommandResult captions_progress_snapshot();

}  // namespace lumivane::desktop
