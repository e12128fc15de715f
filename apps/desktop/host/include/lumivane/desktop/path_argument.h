#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/core/ipc_error.h"

namespace lumivane::desktop {

// Why a path from the page cannot reach the file system.
enum class PathProblem {
  NotText,  // the argument is not a string
  Empty,
  Relative,  // it would be read against the process's working folder
  HoldsNul,  // the C string handed to the system would stop early and name another path
  NotUtf8,
};

// The English reason, for the log.
std::string_view path_problem_text(PathProblem problem);

// Checks one path from the page before any file-system call: it must be absolute, valid UTF-8 and free of
// U+0000. Trailing "/" are dropped ("/" itself stays) so a folder has one spelling; blanks are part of names
// and kept.
tl::expected<std::filesystem::path, PathProblem> read_page_path(std::string_view text);

// The path argument `key` of `command`, read with read_page_path. A refused path answers the command's own
// Spanish `refusal` (InvalidInput); the reason is logged in English.
tl::expected<std::filesystem::path, core::IpcError> read_path_argument(const nlohmann::ordered_json& args,
                                                                       std::string_view key,
                                                                       std::string_view command,
                                                                       std::string_view refusal);

}  // namespace lumivane::desktop
