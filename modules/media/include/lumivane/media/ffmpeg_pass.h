#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/core/cancel.h"

namespace lumivane::media {

// Where one pass's progress goes: it moves `permille` from `start` to `start + span` as FFmpeg's processed
// position goes from 0 to `duration_ms`.
struct PassProgress {
  std::atomic<std::uint32_t>& permille;
  std::uint32_t start = 0;
  std::uint32_t span = 0;
  std::uint64_t duration_ms = 0;
};

// How often a pass looks at the cancel while FFmpeg prints nothing.
inline constexpr int kPassWakeUpMs = 250;

// The processed position of one line of FFmpeg's "-progress" output ("out_time_us=N"), in milliseconds;
// nothing for any other line or a value that is not an unsigned decimal number ("+" allowed).
std::optional<std::uint64_t> progress_line_ms(std::string_view line);

// Runs one FFmpeg pass in `work_dir` (its output files are named relative to it) with
// "-hide_banner -nostdin -loglevel error -y -progress pipe:1" before `pass_args`, standard error discarded,
// reading the progress lines to update `progress`. The cancel is looked at before every line and at least
// every 250 ms while FFmpeg is silent, so a stalled FFmpeg is still stopped: its whole process group is
// killed. Failures are the Spanish texts for the user: "No se pudo iniciar FFmpeg.", "Cancelado.", "FFmpeg no
// terminó bien.", "FFmpeg no pudo analizar el archivo.".
tl::expected<void, std::string> run_ffmpeg_cancellable(const std::filesystem::path& ffmpeg,
                                                       const std::filesystem::path& work_dir,
                                                       const std::vector<std::string>& pass_args,
                                                       const core::CancelToken& cancel,
                                                       const PassProgress& progress);

}  // namespace lumivane::media
