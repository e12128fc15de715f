/*
 * Finds the ffmpeg and ffprobe executables. An override variable that names a regular file wins.
 * Otherwise the first absolute PATH folder holding a regular file of that name is used. A tool
 * found nowhere stays empty in the Toolchain.
 */
#include "lumivane/desktop/toolchain.h"

#include <system_error>
#include <vector>

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;

bool names_regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<fs::path> locate(const EnvLookup& env, std::string_view override_key, std::string_view tool) {
  if (auto chosen = env(override_key); chosen && !chosen->empty()) {
    const fs::path path(*chosen);
    // An override that isn't a regular file is ignored, and the PATH search still runs.
    if (names_regular_file(path)) return path;
  }
  const auto search = env("PATH");
  if (!search) return std::nullopt;
  std::string_view rest(*search);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty entry would mean the current folder; a tool is never taken from there.
    if (!folder.empty() && fs::path(folder).is_absolute()) {
      const fs::path candidate = fs::path(folder) / tool;
      if (names_regular_file(candidate)) return candidate;
    }
    // For example, PATH "/usr/bin::bin" checks only /usr/bin. It skips the empty entry and the
    // relative "bin".
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

Toolchain resolve_tool(const EnvLookup& env) {
  Toolchain toolchain;
  toolchain.ffmpeg = locate(env, "LUMIVANE_FFMPEG_PATH", "ffmpeg");
  toolchain.ffprobe = locate(env, "LUMIVANE_FFPROBE_PATH", "ffprobe");
  return toolchain;
}

}  // namespace lumivane::desktop
