#pragma once

#include <string>
#include <variant>

#include "lumivane/core/ipc_error.h"

namespace lumivane::media {

// The error of every media operation. The texts are English and go to the log only; the page receives the
// command error of `media_error_to_command_error`.
struct MediaError {
  // "{tool} was not found on this system"
  struct NotFound {
    std::string tool;
  };
  // "{tool} failed with status {status}"
  struct Failed {
    std::string tool;
    std::string status;
  };
  // "could not run {tool}: {error}"
  struct Spawn {
    std::string tool;
    std::string error;
  };
  // "could not parse ffprobe output: {detail}"
  struct Parse {
    std::string detail;
  };
  // "file not found: {path}"
  struct FileNotFound {
    std::string path;
  };

  std::variant<NotFound, Failed, Spawn, Parse, FileNotFound> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  // The English display text.
  std::string display() const;
};

// Logs the error ("media toolchain operation failed", field `error`) and turns it into the command error the
// page receives: INVALID_INPUT for FileNotFound, MEDIA_TOOLCHAIN for every other variant, each with its
// kind's default Spanish message.
core::IpcError media_error_to_command_error(const MediaError& error);

}  // namespace lumivane::media
