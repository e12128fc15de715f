/*
 * Keeps at most one pending editor launch in a process-wide, mutex-guarded slot. Storing replaces
 * any earlier launch, reading returns a copy without clearing it, and a launch serialises to JSON
 * with a null projectId when it has none.
 */
#include "lumivane/desktop/editor_launch.h"

#include "lumivane/core/poison_lock.h"

namespace lumivane::desktop {
namespace {

core::PoisonMutex<std::optional<EditorLaunch>>& pending_launch() {
  // A function-local static, created on first use and shared by the store and read functions.
  static core::PoisonMutex<std::optional<EditorLaunch>> pending;
  return pending;
}

}  // namespace

nlohmann::ordered_json editor_launch_to_json(const EditorLaunch& launch) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["sessionId"] = launch.session_id;
  out["projectId"] =
      launch.project_id ? nlohmann::ordered_json(*launch.project_id) : nlohmann::ordered_json();
  return out;
}

void store_editor_launch(EditorLaunch launch) {
  auto guard = pending_launch().lock();
  // If the lock cannot be taken, the launch is dropped silently.
  if (!guard) return;
  **guard = std::move(launch);
}

std::optional<EditorLaunch> pending_editor_launch() {
  auto guard = pending_launch().lock();
  if (!guard) return std::nullopt;
  // Returns a copy and leaves the slot filled, so repeated reads see the same launch until another
  // store replaces it.
  return **guard;
}

}  // namespace lumivane::desktop
