/*
 * Turns a path argument from a command's JSON into a filesystem path, refusing anything that is
 * not a non-empty, absolute, NUL-free UTF-8 string. The specific reason is only logged; the caller
 * gets its own refusal text as an invalid-input error.
 */
#include "lumivane/desktop/path_argument.h"

#include <string>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"

namespace lumivane::desktop {

std::string_view path_problem_text(PathProblem problem) {
  switch (problem) {
    case PathProblem::NotText:
      return "the path is not a string";
    case PathProblem::Empty:
      return "the path is empty";
    case PathProblem::Relative:
      return "the path is not absolute";
    case PathProblem::HoldsNul:
      return "the path holds a NUL character";
    case PathProblem::NotUtf8:
      return "the path is not valid UTF-8";
  }
  // Reached only for a value outside the listed enumerators.
  return "the path is not usable";
}

tl::expected<std::filesystem::path, PathProblem> read_page_path(std::string_view text) {
  // The checks run in this order, so an empty text is Empty and a relative text holding a NUL is
  // HoldsNul.
  if (text.empty()) return tl::unexpected(PathProblem::Empty);
  if (text.find('\0') != std::string_view::npos) return tl::unexpected(PathProblem::HoldsNul);
  if (!core::is_valid_utf8(text)) return tl::unexpected(PathProblem::NotUtf8);
  if (text.front() != '/') return tl::unexpected(PathProblem::Relative);
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // Trailing slashes were stripped just above, while a lone "/" is kept: "/photos//" becomes
  // "/photos" and "/" stays "/".
  return std::filesystem::path(std::string(text));
}

tl::expected<std::filesystem::path, core::IpcError> read_path_argument(const nlohmann::ordered_json& args,
                                                                       std::string_view key,
                                                                       std::string_view command,
                                                                       std::string_view refusal) {
  const std::string name(key);
  // Args that are not an object, a missing key and a non-string value all end up as NotText.
  const auto* value = args.is_object() && args.contains(name) ? &args.at(name) : nullptr;
  auto path = value != nullptr && value->is_string() ? read_page_path(value->get_ref<const std::string&>())
                                                     : tl::unexpected(PathProblem::NotText);
  if (!path) {
    LV_LOG_WARN("lumivane_desktop_lib::commands", "path argument refused", {"command", command},
                {"argument", key}, {"reason", path_problem_text(path.error())});
    return tl::unexpected(core::command_error(core::IpcErrorCode::InvalidInput, refusal));
  }
  return std::move(*path);
}

}  // namespace lumivane::desktop
