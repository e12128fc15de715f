#include "lumivane/media/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"

extern char** environ;

namespace lumivane::media {
namespace {

constexpr std::string_view kTarget = "lumivane_media::toolchain";
constexpr std::size_t kScratchSize = 4096;

std::string os_error_text(int error) {
  return std::system_category().message(error);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One output pipe of the child: keeps the first bytes up to the cap, reads and drops the rest.
struct CappedStream {
  Fd fd;
  std::string kept;
  bool truncated = false;

  bool open() const { return fd.valid(); }

  // One read of what the pipe holds now; the end of the stream (or a failed read) closes it.
  void read_some() {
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
    if (used < kToolOutputCap) kept.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) {
      if (used >= kToolOutputCap) truncated = true;
      return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    fd.reset();
  }
};

std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

tl::expected<std::array<Fd, 2>, int> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return tl::unexpected(errno);
  std::array<Fd, 2> pipe{Fd(ends[0]), Fd(ends[1])};
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return pipe;
}

// Frees the spawn attribute objects on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Starts the child; the pid or the error number.
tl::expected<pid_t, int> spawn_child(const std::filesystem::path& program,
                                     const std::vector<std::string>& args, const ToolRunOptions& options,
                                     int out_write, int err_write) {
  SpawnSetup setup;
  int failed = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&setup.actions, out_write, 1);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&setup.actions, err_write, 2);
  if (failed == 0 && options.working_dir) {
    failed = posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());
  }
  // Descriptors other threads opened without close-on-exec must not leak into the tool either.
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (failed != 0) return tl::unexpected(failed);

  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (failed != 0) return tl::unexpected(failed);
  return pid;
}

}  // namespace

tl::expected<ToolOutput, MediaError> run_tool(const std::filesystem::path& program,
                                              const std::vector<std::string>& args, std::string_view tool,
                                              std::optional<std::chrono::nanoseconds> limit,
                                              const ToolRunOptions& options) {
  const auto spawn_error = [&](int error) {
    return tl::unexpected(MediaError{MediaError::Spawn{std::string(tool), os_error_text(error)}});
  };
  auto out_pipe = make_pipe();
  if (!out_pipe) return spawn_error(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return spawn_error(err_pipe.error());

  const auto started = std::chrono::steady_clock::now();
  const auto pid = spawn_child(program, args, options, (*out_pipe)[1].get(), (*err_pipe)[1].get());
  if (!pid) return spawn_error(pid.error());
  (*out_pipe)[1].reset();
  (*err_pipe)[1].reset();

  std::array<CappedStream, 2> streams;
  streams[0].fd = std::move((*out_pipe)[0]);
  streams[1].fd = std::move((*err_pipe)[0]);
  // Without a process descriptor (an old kernel) the exit is polled every 10 ms instead.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));

  bool exited = false;
  int status = 0;
  while (!exited || streams[0].open() || streams[1].open()) {
    int wait_ms = -1;
    if (limit) {
      const auto left = *limit - (std::chrono::steady_clock::now() - started);
      if (left <= std::chrono::nanoseconds::zero()) {
        ::kill(-*pid, SIGKILL);
        if (!exited) ::waitpid(*pid, &status, 0);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*limit).count();
        return tl::unexpected(
            MediaError{MediaError::Failed{std::string(tool), fmt::format("timed out after {}s", seconds)}});
      }
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (!exited && !pidfd.valid() && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;

    std::array<pollfd, 3> watched{};
    std::size_t count = 0;
    for (const auto& stream : streams) {
      if (stream.open()) watched[count++] = pollfd{stream.fd.get(), POLLIN, 0};
    }
    const std::size_t pid_slot = count;
    if (!exited && pidfd.valid()) watched[count++] = pollfd{pidfd.get(), POLLIN, 0};

    if (::poll(watched.data(), count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::kill(-*pid, SIGKILL);
      if (!exited) ::waitpid(*pid, &status, 0);
      return spawn_error(error);
    }
    std::size_t slot = 0;
    for (auto& stream : streams) {
      if (!stream.open()) continue;
      if (watched[slot++].revents != 0) stream.read_some();
    }
    const bool exit_signalled = pid_slot < count ? watched[pid_slot].revents != 0 : !pidfd.valid();
    if (!exited && exit_signalled) {
      const pid_t reaped = ::waitpid(*pid, &status, WNOHANG);
      if (reaped == *pid) {
        exited = true;
        pidfd.reset();
      } else if (reaped < 0 && errno != EINTR) {
        return spawn_error(errno);
      }
    }
  }

  const int code = exit_code_of(status);
  if (code != 0) {
    LV_LOG_DEBUG(kTarget, "tool reported failure", {"tool", tool},
                 {"stderr", trimmed(core::utf8_lossy(streams[1].kept))});
    return tl::unexpected(
        MediaError{MediaError::Failed{std::string(tool), fmt::format("exit code {}", code)}});
  }
  return ToolOutput{core::utf8_lossy(streams[0].kept), streams[0].truncated};
}

}  // namespace lumivane::media
