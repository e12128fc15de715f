/*
 * Turns a MediaError into readable text, and into the IPC error returned for a failed command.
 */
#include "lumivane/media/media_error.h"

#include <fmt/format.h>

#include "lumivane/core/log.h"

namespace lumivane::media {
namespace {

// One overload per MediaError alternative; std::visit fails to compile if any alternative lacks
// one.
struct DisplayText {
  std::string operator()(const MediaError::NotFound& e) const {
    return fmt::format("{} was not found on this system", e.tool);
  }
  std::string operator()(const MediaError::Failed& e) const {
    return fmt::format("{} failed with status {}", e.tool, e.status);
  }
  std::string operator()(const MediaError::Spawn& e) const {
    return fmt::format("could not run {}: {}", e.tool, e.error);
  }
  std::string operator()(const MediaError::Parse& e) const {
    return fmt::format("could not parse ffprobe output: {}", e.detail);
  }
  std::string operator()(const MediaError::FileNotFound& e) const {
    return fmt::format("file not found: {}", e.path);
  }
};

}  // namespace

std::string MediaError::display() const {
  return std::visit(DisplayText{}, value);
}

// Logs the full text at error level, but the returned IpcError carries only its code's default
// text. A missing file maps to InvalidInput; everything else maps to MediaToolchain.
core::IpcError media_error_to_command_error(const MediaError& error) {
  LV_LOG_ERROR("lumivane_media::toolchain", "media toolchain operation failed", {"error", error.display()});
  const auto code = error.is<MediaError::FileNotFound>() ? core::IpcErrorCode::InvalidInput
                                                         : core::IpcErrorCode::MediaToolchain;
  return core::command_error_default(code);
}

}  // namespace lumivane::media
