#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/core/cancel.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/media/smartcut_rules.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::media {

// The files the two passes write into the work folder; each analysis deletes them first.
inline constexpr std::string_view kSceneFile = "scene.txt";
inline constexpr std::string_view kAudioFile = "audio.txt";

// The arguments of the picture pass (key frames only, 160 pixels wide, scene score and luma of every frame
// into scene.txt) and of the sound pass (first audio stream at 8000 Hz, one RMS level a second into
// audio.txt). `path` is absolute, so FFmpeg never reads a protocol prefix into it.
std::vector<std::string> picture_pass_args(const std::filesystem::path& path);
std::vector<std::string> sound_pass_args(const std::filesystem::path& path);

// The containers the smart cut reads, by extension in any case: mp4, mov, mkv, avi, m4v, mts, m2ts, webm,
// mxf, mpg, mpeg, wmv, 3gp.
bool smartcut_accepts_extension(const std::filesystem::path& path);

struct SmartcutRequest {
  std::filesystem::path path;      // absolute path of an existing regular video file
  std::filesystem::path work_dir;  // created when missing
  std::uint32_t target_seconds = 0;
};

// The analysis of one recording: probe, the picture pass (and the sound pass when there is sound), then the
// scenes chosen by the rules of smartcut_rules.h. `permille` runs 0..700 through the picture pass and
// 700..1000 through the sound pass (0..1000 for the picture pass alone) and is 1000 once the metadata has
// been read. Every failure is InvalidInput with a Spanish sentence; the details go to the log.
tl::expected<SmartCutReport, core::IpcError> smartcut_scenes(const Toolchain& toolchain,
                                                             const SmartcutRequest& request,
                                                             const core::CancelToken& cancel,
                                                             std::atomic<std::uint32_t>& permille);

}  // namespace lumivane::media
