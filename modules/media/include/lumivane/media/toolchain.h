#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumivane/core/env_lookup.h"
#include "lumivane/core/media_prober.h"

namespace lumivane::media {

// The located media tools. Built once at start-up and shared read-only; a fresh one only shows what the
// computer offers now.
struct Toolchain {
  std::optional<std::filesystem::path> ffmpeg;
  std::optional<std::filesystem::path> ffprobe;
  // Time limit of one short tool run (version checks, probes, single frames).
  std::chrono::nanoseconds timeout = std::chrono::seconds(20);
};

// The override variable's value when it names a regular file (returned as is), otherwise one warning and a
// search of PATH: absolute entries only, `<entry>/<tool>` when it is an executable regular file. Nothing when
// not found; never fails.
std::optional<std::filesystem::path> locate_tool(std::string_view tool, std::string_view override_var,
                                                 const core::EnvLookup& env);

// The first absolute PATH entry holding `name` as an executable regular file.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const core::EnvLookup& env);

// ffmpeg (LUMIVANE_FFMPEG_PATH) and ffprobe (LUMIVANE_FFPROBE_PATH) located afresh. Starts no process.
Toolchain resolve_tool(const core::EnvLookup& env = core::process_env_lookup());

// One tool's state from its "-version" run (10 s limit); no process without a path.
core::ToolStatus tool_status(std::string_view tool, const std::optional<std::filesystem::path>& path);

core::ToolchainStatus toolchain_status(const Toolchain& toolchain);

// Keys in order: provider, ffmpeg, ffprobe, ready; each tool: name, path, version, available.
nlohmann::ordered_json toolchain_status_to_json(const core::ToolchainStatus& status);

}  // namespace lumivane::media
