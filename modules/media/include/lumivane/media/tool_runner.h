#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/media/media_error.h"

namespace lumivane::media {

// What a successful tool run leaves: its standard output as text.
struct ToolOutput {
  // The first 65,536 bytes written to standard output; invalid UTF-8 replaced by U+FFFD.
  std::string stdout;
  // The child wrote more than 65,536 bytes to standard output.
  bool truncated = false;
};

// Bytes of each output stream kept by `run_tool`; the rest is read and dropped so the child never blocks.
inline constexpr std::size_t kToolOutputCap = 65536;

struct ToolRunOptions {
  // The child's current folder; the caller's when absent.
  std::optional<std::filesystem::path> working_dir;
};

// Runs `program` (a path, never searched for) with `args` as a child in its own process group, standard
// input on /dev/null, only descriptors 0 to 2 open, the caller's environment. Blocks until the child exits
// and both output streams end, or until `limit` passes: the whole group is then killed and the run fails
// with "timed out after Ns". No limit waits as long as it takes.
//
// Failures: cannot start -> Spawn; non-zero exit -> Failed "exit code N" (death by signal N: "exit code -N"),
// with the trimmed standard error in the debug event "tool reported failure". `tool` names the program in
// errors and logs. Safe to call from any number of threads at once.
tl::expected<ToolOutput, MediaError> run_tool(const std::filesystem::path& program,
                                              const std::vector<std::string>& args, std::string_view tool,
                                              std::optional<std::chrono::nanoseconds> limit,
                                              const ToolRunOptions& options = {});

}  // namespace lumivane::media
