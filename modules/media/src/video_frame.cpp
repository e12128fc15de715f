#include "lumivane/media/video_frame.h"

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lumivane/core/utf8.h"
#include "lumivane/media/tool_runner.h"

namespace lumivane::media {

namespace {

// Anything at all at the path, a dangling link included.
bool something_at(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

tl::expected<void, MediaError> grab_video_frame(const Toolchain& toolchain,
                                                const std::filesystem::path& input,
                                                const std::filesystem::path& output, std::uint64_t seconds,
                                                std::uint32_t nanoseconds) {
  std::error_code error;
  // Only a regular file: a FIFO or device would hold FFmpeg (and the job) forever.
  if (!std::filesystem::is_regular_file(input, error)) {
    return tl::make_unexpected(MediaError{MediaError::FileNotFound{core::utf8_lossy(input.native())}});
  }
  if (something_at(output))
    return tl::make_unexpected(MediaError{MediaError::FileNotFound{"overwrite_forbidden"}});
  if (!toolchain.ffmpeg) return tl::make_unexpected(MediaError{MediaError::NotFound{"ffmpeg"}});

  // Whole integers, so a long position keeps its exact milliseconds.
  const std::vector<std::string> args{
      "-v",           "error",
      "-ss",          fmt::format("{}.{:03}", seconds, nanoseconds / 1'000'000),
      "-i",           input.string(),
      "-frames:v",    "1",
      "-q:v",         "2",
      output.string()};
  // Looked at again just before the start: a file another writer put there meanwhile is never removed.
  const bool ours = !something_at(output);
  auto run = run_tool(*toolchain.ffmpeg, args, "ffmpeg", toolchain.timeout);
  if (!run) {
    if (ours) std::filesystem::remove(output, error);
    return tl::make_unexpected(run.error());
  }
  if (!something_at(output)) {
    return tl::make_unexpected(MediaError{MediaError::Failed{"ffmpeg", "failed to produce output file"}});
  }
  return {};
}

}  // namespace lumivane::media
