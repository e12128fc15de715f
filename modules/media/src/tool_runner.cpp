/*
 * Runs an external program as a child process and drains its stdout and stderr through poll while
 * waiting for it to exit, under an optional time limit. Each pipe feeds a CappedStream that keeps
 * at most kToolOutputCap bytes and flags anything dropped past that. The loop ends only once the
 * child is reaped and both pipes are closed. Exit is noticed through the child's process
 * descriptor when there is one, else by calling try_wait on every pass. A nonzero exit code
 * becomes a Failed error with stderr logged at debug level; success returns stdout, decoded
 * lossily as UTF-8, with its truncation flag.
 */
#include "lumivane/media/tool_runner.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"
#include "lumivane/media/child_process.h"

namespace lumivane::media {
namespace {

constexpr std::string_view kTarget = "lumivane_media::toolchain";
constexpr std::size_t kScratchSize = 4096;

// One output pipe of the child: keeps the first bytes up to the cap, reads and drops the rest.
struct CappedStream {
  Fd fd;
  std::string kept;
  bool truncated = false;

  bool open() const { return fd.valid(); }

  // One read of what the pipe holds now; the end of the stream (or a failed read) closes it.
  void read_some() {
    // Below the cap the read goes straight into the tail of `kept`, with room limited to what is
    // left; for example, with 100 bytes left a read can add at most 100. Once the cap is reached,
    // reads go into this scratch array and are thrown away.
    std::array<char, kScratchSize> scratch;
    char* into = scratch.data();
    std::size_t room = scratch.size();
    const std::size_t used = kept.size();
    if (used < kToolOutputCap) {
      kept.resize(kToolOutputCap);
      into = kept.data() + used;
      room = kToolOutputCap - used;
    }
    const ssize_t got = ::read(fd.get(), into, room);
    // Shrinks `kept` back to the bytes actually read; a failed read or end of stream adds nothing.
    if (used < kToolOutputCap) kept.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) {
      // Truncation is flagged only when a byte arrives after the cap is full, so output of exactly
      // kToolOutputCap bytes is not marked truncated.
      if (used >= kToolOutputCap) truncated = true;
      return;
    }
    // An interrupted or would-block read leaves the pipe open for the next poll.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    fd.reset();
  }
};

// Strips ASCII whitespace at both ends; empty or all-space text gives an empty string.
std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

}  // namespace

tl::expected<ToolOutput, MediaError> run_tool(const std::filesystem::path& program,
                                              const std::vector<std::string>& args, std::string_view tool,
                                              std::optional<std::chrono::nanoseconds> limit,
                                              const ToolRunOptions& options) {
  const auto spawn_error = [&](int error) {
    return tl::unexpected(MediaError{MediaError::Spawn{std::string(tool), os_error_text(error)}});
  };
  const auto started = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(program, args, ChildOptions{options.working_dir, true});
  if (!child) return spawn_error(child.error());

  std::array<CappedStream, 2> streams;
  streams[0].fd = std::move(child->stdout_pipe());
  streams[1].fd = std::move(child->stderr_pipe());
  const Fd& pidfd = child->exit_signal();

  // Keeps going after the exit until both pipes report end of stream, so output written just
  // before exit is not lost.
  while (!child->reaped() || streams[0].open() || streams[1].open()) {
    int wait_ms = -1;
    if (limit) {
      const auto left = *limit - (std::chrono::steady_clock::now() - started);
      if (left <= std::chrono::nanoseconds::zero()) {
        // On timeout the whole process group is killed and reaped before returning; the message
        // shows the limit in whole seconds, rounded down.
        child->kill_group();
        (void)child->wait();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*limit).count();
        return tl::unexpected(
            MediaError{MediaError::Failed{std::string(tool), fmt::format("timed out after {}s", seconds)}});
      }
      // Rounded up so poll never wakes before the deadline: 0.2 ms left waits 1 ms. With no limit,
      // -1 makes poll wait indefinitely.
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    // Without a process descriptor (an old kernel) the exit is polled every 10 ms instead.
    if (!child->reaped() && !pidfd.valid() && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;

    std::array<pollfd, 3> watched{};
    std::size_t count = 0;
    for (const auto& stream : streams) {
      if (stream.open()) watched[count++] = pollfd{stream.fd.get(), POLLIN, 0};
    }
    // When the descriptor is not added, pid_slot equals count and the exit check below falls back.
    const std::size_t pid_slot = count;
    if (!child->reaped() && pidfd.valid()) watched[count++] = pollfd{pidfd.get(), POLLIN, 0};

    if (::poll(watched.data(), count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      return spawn_error(errno);  // dropping the child kills and reaps it
    }
    // Slots are walked in the same order they were filled, skipping closed streams the same way.
    // Any revents, hang-up or error included, calls read_some so it can see the end and close the
    // pipe.
    std::size_t slot = 0;
    for (auto& stream : streams) {
      if (!stream.open()) continue;
      if (watched[slot++].revents != 0) stream.read_some();
    }
    // Without a process descriptor every pass counts as a possible exit, so try_wait is called
    // each time.
    const bool exit_signalled = pid_slot < count ? watched[pid_slot].revents != 0 : !pidfd.valid();
    if (!child->reaped() && exit_signalled) {
      const auto waited = child->try_wait();
      if (!waited) return spawn_error(waited.error());
    }
  }

  const int code = exit_code_of(*child->wait());
  if (code != 0) {
    LV_LOG_DEBUG(kTarget, "tool reported failure", {"tool", tool},
                 {"stderr", trimmed(core::utf8_lossy(streams[1].kept))});
    return tl::unexpected(
        MediaError{MediaError::Failed{std::string(tool), fmt::format("exit code {}", code)}});
  }
  return ToolOutput{core::utf8_lossy(streams[0].kept), streams[0].truncated};
}

}  // namespace lumivane::media
