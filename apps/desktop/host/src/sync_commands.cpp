/*
 * Commands answered directly rather than as tasks. They include the helper that turns a
 * CommandResult into a resolve or reject, fixed app info, cancel and diagnostic commands, and
 * snapshots of the shared progress records that long tasks update. Each snapshot loads its atomics
 * separately with relaxed order, so the values in one answer can be momentarily out of step with
 * each other.
 */
#include <algorithm>

#include "lumivane/core/utf8.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/editor_launch.h"
#include "lumivane/desktop/progress.h"

namespace lumivane::desktop {

using nlohmann::ordered_json;

// Success resolves with the JSON value. Failure rejects with the error's JSON form, so errors
// reach the page only through reject.
void answer(const Responder& responder, CommandResult result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(core::ipc_error_to_json(std::move(result.error())));
  }
}

core::IpcError command_unavailable(std::string_view name) {
  return core::command_error(core::IpcErrorCode::Internal,
                             "the command " + std::string(name) + " is not available in this build");
}

CommandResult app_info(const AppState& state) {
  ordered_json info = ordered_json::object();
  info["name"] = "Lumivane";
  info["tagline"] = "AI Photo & Video Studio";
  info["vendor"] = "RUMA GROUP";
  info["identifier"] = "com.rumaxel.lumivane";
  info["version"] = "0.1.1";
  info["environment"] = state.config.app_env;
  // True only when build_auth_service produced a service.
  info["authConfigured"] = state.auth != nullptr;
  info["dataDir"] = core::utf8_lossy(state.data_dir.string());
  return info;
}

CommandResult session_export_zip_progress() {
  auto& progress = zip_export_progress();
  // Three separate reads: a snapshot taken as an export starts may pair the new flag with the old counts.
  const bool running = progress.running.load(std::memory_order_relaxed);
  const std::uint64_t done = progress.done.load(std::memory_order_relaxed);
  const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
  return ordered_json{{"running", running}, {"done", done}, {"total", total}};
}

CommandResult editor_launch() {
  const auto launch = pending_editor_launch();
  // With no launch pending, the answer is JSON null.
  if (!launch) return ordered_json();
  return editor_launch_to_json(*launch);
}

CommandResult task_cancel(const AppState& state) {
  // Signals the shared cancel source and answers null at once, without waiting for the running
  // task to stop.
  state.cancel->cancel_running();
  return ordered_json();
}

// Always answers an internal error, whatever the state.
CommandResult diagnostics_fail() {
  return tl::unexpected(
      core::command_error(core::IpcErrorCode::Internal, "diagnostic failure requested by the caller"));
}

namespace {

ordered_json counts(const CountProgress& progress) {
  const std::uint64_t done = progress.done.load(std::memory_order_relaxed);
  const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
  return ordered_json{{"done", done}, {"total", total}};
}

ordered_json percent(const PercentProgress& progress) {
  const bool running = progress.running.load(std::memory_order_relaxed);
  const double value = progress.percent.load(std::memory_order_relaxed);
  return ordered_json{{"running", running}, {"percent", value}};
}

}  // namespace

CommandResult session_analyse_progress() {
  return counts(analysis_progress());
}
CommandResult session_best_progress() {
  return counts(best_progress());
}
CommandResult smartcut_progress_snapshot() {
  auto& progress = smartcut_progress();
  const bool running = progress.running.load(std::memory_order_relaxed);
  // Permille divided by 10 gives a whole percent, capped at 100. For example, 987 reads 98, and
  // 1000 or more reads 100.
  const std::uint32_t percent =
      std::min<std::uint32_t>(progress.permille.load(std::memory_order_relaxed) / 10, 100);
  return ordered_json{{"running", running}, {"percent", percent}};
}
CommandResult project_render_progress() {
  return percent(render_progress());
}
CommandResult ai_batch_progress_snapshot() {
  return counts(ai_batch_progress());
}

CommandResult tool_rescue_progress() {
  auto& progress = rescue_progress();
  const bool running = progress.running.load(std::memory_order_relaxed);
  const std::uint64_t scanned = progress.scanned_bytes.load(std::memory_order_relaxed);
  const std::uint64_t total = progress.total_bytes.load(std::memory_order_relaxed);
  // Rescue reports progress in bytes, not item counts.
  return ordered_json{{"running", running}, {"scannedBytes", scanned}, {"totalBytes", total}};
}

CommandResult captions_progress_snapshot() {
  auto& progress = captions_progress();
  const bool running = progress.running.load(std::memory_order_relaxed);
  const std::uint64_t done = progress.done.load(std::memory_order_relaxed);
  const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
  return ordered_json{{"running", running}, {"done", done}, {"total", total}};
}

}  // namespace lumivane::desktop
