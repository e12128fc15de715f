/*
 * Runs one FFmpeg pass as a child process and reads its machine-readable progress from stdout. It
 * turns out_time_us lines into a permille value the caller can read, and kills the process group
 * when the cancel token fires. run_ffmpeg_cancellable polls the pipe with a wake-up timeout, so a
 * cancel is seen even while FFmpeg prints nothing. The bytes it reads go through LineReader into
 * progress_line_ms and publish, and it then waits for the child to exit, still watching for a
 * cancel. Failures return short user-facing messages, and the details go to the log.
 */
#include "lumivane/media/ffmpeg_pass.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "lumivane/core/log.h"
#include "lumivane/media/child_process.h"

namespace lumivane::media {
namespace {

constexpr std::string_view kTarget = "lumivane_media::smartcut";
constexpr std::size_t kReadBuffer = 8192;
// Progress lines are a few dozen bytes; a longer line is nothing this runner reads, so it is not kept.
constexpr std::size_t kLongestLine = 8192;

const std::string kCannotStart = "No se pudo iniciar FFmpeg.";
const std::string kCancelled = "Cancelado.";
const std::string kWaitFailed = "FFmpeg no terminó bien.";
const std::string kFailed = "FFmpeg no pudo analizar el archivo.";

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  // Text that is all whitespace gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

void publish(const PassProgress& progress, std::uint64_t position_ms) {
  // Without a known duration there is no ratio, so the stored value is left alone.
  if (progress.duration_ms == 0) return;
  const std::uint64_t done = std::min(position_ms, progress.duration_ms);
  // The position is clamped to the duration, so the value stays within start to start + span. For
  // example, start 200, span 300, duration 10000 and position 5000 give 350.
  const std::uint64_t value = progress.start + progress.span * done / progress.duration_ms;
  progress.permille.store(static_cast<std::uint32_t>(value), std::memory_order_relaxed);
}

// Splits what FFmpeg writes into lines and hands each to the caller.
class LineReader {
 public:
  // Appends `bytes`; `line` is called for every completed line until it returns false.
  template <typename OnLine>
  bool feed(std::string_view bytes, OnLine&& line) {
    while (!bytes.empty()) {
      const auto end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      // Once a line exceeds the limit, the rest of it up to the next line break is dropped, and
      // that line is never delivered.
      if (!too_long_) {
        if (pending_.size() + piece.size() > kLongestLine) {
          too_long_ = true;
          pending_.clear();
        } else {
          pending_.append(piece);
        }
      }
      // A piece without a line break stays pending until a later feed completes it.
      if (end == std::string_view::npos) return true;
      bytes.remove_prefix(end + 1);
      // Both fields are reset before the callback runs, so the next line starts clean whatever the
      // callback does.
      const bool skip = std::exchange(too_long_, false);
      const std::string done = std::exchange(pending_, {});
      // A false return stops the feed, and bytes after that line are discarded.
      if (!skip && !line(std::string_view(done))) return false;
    }
    return true;
  }
  // The last line when the output did not end with a line break.
  std::optional<std::string> rest() const {
    // A dropped overlong line is not returned either.
    if (too_long_ || pending_.empty()) return std::nullopt;
    return pending_;
  }

 private:
  std::string pending_;
  bool too_long_ = false;
};

}  // namespace

std::optional<std::uint64_t> progress_line_ms(std::string_view line) {
  constexpr std::string_view key = "out_time_us=";
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view value = trim(line.substr(key.size()));
  // After a leading plus is removed, digits only are allowed, so negative or non-numeric values
  // such as N/A are rejected.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t us = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), us);
  // A value too large for 64 bits makes from_chars fail, which gives nothing.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  // For example, out_time_us=1234567 gives 1234 ms.
  return us / 1000;
}

tl::expected<void, std::string> run_ffmpeg_cancellable(const std::filesystem::path& ffmpeg,
                                                       const std::filesystem::path& work_dir,
                                                       const std::vector<std::string>& pass_args,
                                                       const core::CancelToken& cancel,
                                                       const PassProgress& progress) {
  // -progress pipe:1 makes FFmpeg write key=value progress lines to stdout, and -nostdin keeps it
  // from reading the terminal.
  std::vector<std::string> args = {"-hide_banner", "-nostdin",  "-loglevel", "error",
                                   "-y",           "-progress", "pipe:1"};
  args.insert(args.end(), pass_args.begin(), pass_args.end());
  auto child = ChildProcess::start(ffmpeg, args, ChildOptions{work_dir, false});
  if (!child) {
    LV_LOG_WARN(kTarget, "ffmpeg could not be started", {"error", os_error_text(child.error())});
    return tl::unexpected(kCannotStart);
  }
  // Kills the whole process group and reaps the child before reporting the cancel, so no process
  // is left behind.
  const auto stop = [&]() -> tl::expected<void, std::string> {
    child->kill_group();
    (void)child->wait();
    return tl::unexpected(kCancelled);
  };

  Fd& out = child->stdout_pipe();
  LineReader lines;
  bool cancelled = false;
  const auto on_line = [&](std::string_view line) {
    if (cancel.cancelled()) {
      cancelled = true;
      return false;
    }
    if (const auto ms = progress_line_ms(line)) publish(progress, *ms);
    return true;
  };
  std::array<char, kReadBuffer> buffer;
  while (out.valid()) {
    // Every wake-up looks at the cancel, also when FFmpeg has printed nothing for a while.
    if (cancel.cancelled()) return stop();
    pollfd watched{out.get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, kPassWakeUpMs);
    // A poll failure other than an interrupt ends reading, while a timeout just loops back to the
    // cancel check.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = ::read(out.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the end of the output or a failed read
    if (!lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), on_line) || cancelled) {
      return stop();
    }
  }
  // Closing the pipe here comes before the exit wait, since FFmpeg has finished writing.
  out.reset();
  // A final line without a line break is still parsed for progress.
  if (const auto last = lines.rest()) {
    if (!on_line(*last)) return stop();
  }

  // FFmpeg has closed its output; it may still take a moment to exit, and that wait is cancellable too.
  while (!child->reaped()) {
    if (cancel.cancelled()) return stop();
    const auto waited = child->try_wait();
    if (!waited) {
      LV_LOG_WARN(kTarget, "waiting for ffmpeg failed", {"error", os_error_text(waited.error())});
      return tl::unexpected(kWaitFailed);
    }
    if (child->reaped()) break;
    // When an exit signal descriptor is available, it is polled so the wait wakes on exit;
    // otherwise the loop sleeps 10 ms between checks.
    if (child->exit_signal().valid()) {
      pollfd watched{child->exit_signal().get(), POLLIN, 0};
      ::poll(&watched, 1, kPassWakeUpMs);
    } else {
      ::usleep(10'000);
    }
  }
  // The child is already reaped at this point, so wait yields its stored status.
  const int code = exit_code_of(*child->wait());
  if (code != 0) {
    LV_LOG_WARN(kTarget, "ffmpeg pass failed", {"status", "exit code " + std::to_string(code)});
    return tl::unexpected(kFailed);
  }
  return {};
}

}  // namespace lumivane::media
