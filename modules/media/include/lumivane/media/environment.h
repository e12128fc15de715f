#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/core/env_lookup.h"
#include "lumivane/media/media_error.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::media {

// The facts the environment check gathers off the main thread.
struct EnvironmentProbe {
  bool toolchain_in_state = false;    // the stored toolchain has both tools
  bool toolchain_resolvable = false;  // a fresh search finds both tools now
  bool face_detector_ok = false;      // the face detector runs on a plain grey picture
  bool pkcon_present = false;         // PackageKit's command-line client is on PATH
};

// One requirement. JSON keys in order: id, label, purpose, ok, detail, fixable, restart.
struct EnvironmentItem {
  std::string id;
  std::string label;
  std::string purpose;
  bool ok = false;
  std::string detail;
  bool fixable = false;
  bool restart = false;
};

// What the cloud service check found.
struct CloudCheck {
  bool ok = false;
  std::string detail;
};

// The four facts; the fresh toolchain is dropped.
EnvironmentProbe probe_environment(const Toolchain& stored,
                                   const core::EnvLookup& env = core::process_env_lookup());

// The items "ffmpeg", "faces", "cloud", "session" in that order.
std::vector<EnvironmentItem> environment_items(const EnvironmentProbe& probe, const CloudCheck& cloud,
                                               bool signed_in);

// {"ready", "items"}: ready exactly when the "ffmpeg" and "cloud" items are ok.
nlohmann::ordered_json environment_to_json(const std::vector<EnvironmentItem>& items);

// PackageKit's client on PATH.
std::optional<std::filesystem::path> find_pkcon(const core::EnvLookup& env = core::process_env_lookup());

// Runs `pkcon --plain --noninteractive install ffmpeg` without a time limit (the system asks the user for
// consent). The exit code, or the error when pkcon could not be started.
tl::expected<int, MediaError> install_ffmpeg_with_pkcon(const std::filesystem::path& pkcon);

}  // namespace lumivane::media
