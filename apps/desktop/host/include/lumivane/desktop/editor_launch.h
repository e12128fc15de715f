#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumivane::desktop {

// What the editor window is to open.
struct EditorLaunch {
  std::string session_id;
  std::optional<std::string> project_id;
  friend bool operator==(const EditorLaunch&, const EditorLaunch&) = default;
};

// {"sessionId": ..., "projectId": ... or null}
nlohmann::ordered_json editor_launch_to_json(const EditorLaunch& launch);

// The process-wide pending launch behind its own mutex. Opening the editor writes it; reading never clears
// it.
void store_editor_launch(EditorLaunch launch);
// A copy of the pending launch; nothing when none was stored or its lock is poisoned.
std::optional<EditorLaunch> pending_editor_launch();

}  // namespace lumivane::desktop
