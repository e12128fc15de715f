/*
 * Locates the ffmpeg and ffprobe executables and reports their status. A tool is found through an
 * override environment variable that names a regular file, else by searching the absolute entries
 * of PATH for an executable regular file. tool_status runs each found program with -version under
 * a 10 s limit and keeps the trimmed first line of its stdout as the version; a tool counts as
 * available only when that yields text. The resulting status structures are turned into ordered
 * JSON.
 */
#include "lumivane/media/toolchain.h"

#include <unistd.h>

#include <system_error>

#include "lumivane/core/log.h"
#include "lumivane/media/tool_runner.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;

constexpr auto kVersionLimit = std::chrono::seconds(10);

// The error_code overload makes a missing path or a permission failure return false instead of
// throwing.
bool names_regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool is_executable_file(const fs::path& path) {
  return names_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// PATH is split on ':'; an unset PATH finds nothing. For "/usr/bin::bin", only /usr/bin is tried,
// since the empty and relative entries are skipped.
std::optional<fs::path> find_on_path(std::string_view tool, const core::EnvLookup& env) {
  const auto search = env("PATH");
  if (!search) return std::nullopt;
  std::string_view rest(*search);
  while (true) {
    const std::size_t colon = rest.find(':');
    const fs::path folder(rest.substr(0, colon));
    // An empty or relative entry would make the result depend on the current folder.
    if (folder.is_absolute()) {
      fs::path candidate = folder / tool;
      if (is_executable_file(candidate)) return candidate;
    }
    // The last entry has no colon after it, so the search stops once it has been checked.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<fs::path> locate_tool(std::string_view tool, std::string_view override_var,
                                    const core::EnvLookup& env) {
  // An override only has to be a regular file and is not checked for execute permission. An empty
  // or non-file value logs a warning and falls back to PATH.
  if (const auto chosen = env(override_var)) {
    if (!chosen->empty() && names_regular_file(*chosen)) return fs::path(*chosen);
    LV_LOG_WARN("lumivane_media::toolchain", "override does not point at a file; falling back to PATH",
                {"env_var", override_var}, {"path", *chosen});
  }
  return find_on_path(tool, env);
}

Toolchain resolve_tool(const core::EnvLookup& env) {
  Toolchain toolchain;
  toolchain.ffmpeg = locate_tool("ffmpeg", "LUMIVANE_FFMPEG_PATH", env);
  toolchain.ffprobe = locate_tool("ffprobe", "LUMIVANE_FFPROBE_PATH", env);
  return toolchain;
}

// With no path the status carries only the name and stays unavailable. A failed run, or stdout
// whose first line is blank, leaves the version empty and therefore the tool unavailable.
core::ToolStatus tool_status(std::string_view tool, const std::optional<fs::path>& path) {
  core::ToolStatus status;
  status.name = std::string(tool);
  if (!path) return status;
  status.path = path->string();
  if (auto output = run_tool(*path, {"-version"}, tool, kVersionLimit)) {
    const std::string_view text(output->stdout);
    constexpr std::string_view space = " \t\n\r\f\v";
    // Output with no newline is taken whole as its first line.
    const std::string_view line = text.substr(0, text.find('\n'));
    const auto first = line.find_first_not_of(space);
    if (first != std::string_view::npos) {
      status.version = std::string(line.substr(first, line.find_last_not_of(space) - first + 1));
    }
  }
  status.available = status.version.has_value();
  return status;
}

core::ToolchainStatus toolchain_status(const Toolchain& toolchain) {
  core::ToolchainStatus status;
  status.ffmpeg = tool_status("ffmpeg", toolchain.ffmpeg);
  status.ffprobe = tool_status("ffprobe", toolchain.ffprobe);
  status.ready = status.ffmpeg.available && status.ffprobe.available;
  return status;
}

}  // namespace lumivane::media

namespace lumivane::media {
namespace {

// A missing path or version becomes JSON null. ordered_json keeps the insertion order: name, path,
// version, available.
nlohmann::ordered_json tool_status_to_json(const core::ToolStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = status.name;
  out["path"] = status.path ? nlohmann::ordered_json(*status.path) : nlohmann::ordered_json();
  out["version"] = status.version ? nlohmann::ordered_json(*status.version) : nlohmann::ordered_json();
  out["available"] = status.available;
  return out;
}

}  // namespace

nlohmann::ordered_json toolchain_status_to_json(const core::ToolchainStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["provider"] = status.provider;
  out["ffmpeg"] = tool_status_to_json(status.ffmpeg);
  out["ffprobe"] = tool_status_to_json(status.ffprobe);
  out["ready"] = status.ready;
  return out;
}

}  // namespace lumivane::media
