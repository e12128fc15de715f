#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "lumivane/core/ipc_error.h"
#include "lumivane/core/media_metadata.h"

namespace lumivane::core {

// The state of one media tool. JSON keys in order: name, path, version, available.
struct ToolStatus {
  std::string name;                    // "ffmpeg" or "ffprobe"
  std::optional<std::string> path;     // display text of the located path; absent when not located
  std::optional<std::string> version;  // first line of "-version", trimmed; absent when unknown
  bool available = false;              // exactly when `version` is present

  friend bool operator==(const ToolStatus&, const ToolStatus&) = default;
};

// JSON keys in order: provider, ffmpeg, ffprobe, ready.
struct ToolchainStatus {
  std::string provider = "system-ffmpeg";
  ToolStatus ffmpeg;
  ToolStatus ffprobe;
  bool ready = false;  // both tools available

  friend bool operator==(const ToolchainStatus&, const ToolchainStatus&) = default;
};

// How the catalogue ingest reaches the media tools. The located toolchain is the plain implementation; the
// recorded ingest wraps it to count probes. Both operations may be called from any thread.
class MediaProber {
 public:
  virtual ~MediaProber() = default;

  // Runs each located tool's version check.
  virtual ToolchainStatus toolchain_status() const = 0;

  // The metadata of one video or audio file, or a command error that has already been logged.
  virtual tl::expected<MediaMetadata, IpcError> probe(const std::filesystem::path& path) const = 0;
};

}  // namespace lumivane::core
