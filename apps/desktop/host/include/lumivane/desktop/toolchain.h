#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/desktop/env_lookup.h"

namespace lumivane::desktop {

// The located media tools, read-only after start-up.
struct Toolchain {
  std::optional<std::filesystem::path> ffmpeg;
  std::optional<std::filesystem::path> ffprobe;
  // Time limit of one tool run.
  std::chrono::seconds run_limit{20};
};

// Locates ffmpeg and ffprobe: each from its override variable (LUMIVANE_FFMPEG_PATH, LUMIVANE_FFPROBE_PATH)
// when that names an existing regular file, otherwise by searching PATH. A tool not found stays absent; never
// fails.
Toolchain resolve_tool(const EnvLookup& env);

}  // namespace lumivane::desktop
