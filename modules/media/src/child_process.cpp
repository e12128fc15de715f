/*
 * Starts an external tool as a child process and owns it until it is reaped. `start` connects the
 * child's stdin to /dev/null and its stdout to a pipe; stderr goes to a second pipe or to
 * /dev/null. The child runs in its own process group with a cleared signal mask and default signal
 * handlers. The object holds the pid, the read ends of the pipes and a pidfd for the exit.
 * `try_wait` and `wait` reap the child and record its status. Destroying or overwriting a live,
 * unreaped child kills its whole group and waits for it, so no child outlives its owner unreaped.
 */
#include "lumivane/media/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace lumivane::media {
namespace {

tl::expected<std::array<Fd, 2>, int> make_pipe() {
  int ends[2];
  // Both ends are close-on-exec, so only the end that a spawn action duplicates onto 0, 1 or 2
  // reaches the child.
  if (::pipe2(ends, O_CLOEXEC) != 0) return tl::unexpected(errno);
  std::array<Fd, 2> pipe{Fd(ends[0]), Fd(ends[1])};
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return pipe;
}

// Frees the spawn attribute objects on every path.
struct SpawnSetup {
  // Both objects are initialised in the constructor and destroyed in the destructor, so an early
  // return from `start` frees them.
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

}  // namespace

void Fd::reset() {
  // A negative descriptor means nothing is held, so calling this twice closes only once.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string os_error_text(int error) {
  return std::system_category().message(error);
}

// Maps a wait status to a single number: the exit code for a normal exit, the negated signal
// number when a signal killed the process (SIGKILL gives -9), and -1 otherwise.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

tl::expected<ChildProcess, int> ChildProcess::start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const ChildOptions& options) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return tl::unexpected(out_pipe.error());
  std::array<Fd, 2> err_pipe;
  // Without stderr capture, `err_pipe` keeps two empty `Fd`s, so the child's `err_` ends up empty
  // too.
  if (options.capture_stderr) {
    auto made = make_pipe();
    if (!made) return tl::unexpected(made.error());
    err_pipe = std::move(*made);
  }

  SpawnSetup setup;
  // The file actions run in order in the child: stdin from /dev/null, stdout onto the pipe, then
  // stderr. A failure code is kept and stops every later step.
  int failed = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&setup.actions, (*out_pipe)[1].get(), 1);
  if (failed == 0) {
    failed = options.capture_stderr
                 ? posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1].get(), 2)
                 : posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (failed == 0 && options.working_dir) {
    // With a working directory set, the child changes into it before it executes the program.
    failed = posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());
  }
  // Descriptors other threads opened without close-on-exec must not leak into the tool either.
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // Errors here and from `posix_spawn` are returned as the error number itself, not through
  // `errno`.
  if (failed != 0) return tl::unexpected(failed);

  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  // `setpgroup` with 0 makes the child the leader of a new group whose id is its own pid, which is
  // what `kill_group` signals. Every signal is reset to its default action, and none is blocked.
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // The program path is also passed as argv[0]. The reserved size counts that entry plus the null
  // terminator.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // `posix_spawn` does not search PATH, so `program` must be a usable path. The child inherits
  // this process's environment.
  failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (failed != 0) return tl::unexpected(failed);

  ChildProcess child;
  child.pid_ = pid;
  child.out_ = std::move((*out_pipe)[0]);
  // The parent keeps only the read ends. The write ends close when the local arrays go out of
  // scope, so the parent sees end-of-file once the child closes its copies.
  child.err_ = std::move(err_pipe[0]);
  // The pidfd becomes readable when the child exits, so a caller can wait on it together with the
  // output pipes.
  child.exit_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      status_(other.status_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      exit_(std::move(other.exit_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Any child this object already holds is killed and reaped before it takes over the other one.
    release();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    status_ = other.status_;
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    exit_ = std::move(other.exit_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() {
  // A child that has already been reaped is not signalled, because its pid could by then belong to
  // an unrelated process.
  if (pid_ > 0 && !reaped_) {
    kill_group();
    wait();
  }
  pid_ = -1;
}

void ChildProcess::kill_group() const {
  // A group id is not reused while a member lives (an unreaped leader included), so this reaches only the
  // child's own processes.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

tl::expected<std::optional<int>, int> ChildProcess::try_wait() {
  // Once reaped, the recorded raw status is returned on every call without calling `waitpid`
  // again.
  if (reaped_) return status_;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    reaped_ = true;
    status_ = status;
    // The pidfd is closed as soon as the child is reaped, since it can signal nothing more.
    exit_.reset();
    return status;
  }
  // An interrupted `waitpid` counts as "still running" rather than as an error.
  if (got < 0 && errno != EINTR) return tl::unexpected(errno);
  return std::nullopt;
}

tl::expected<int, int> ChildProcess::wait() {
  while (!reaped_) {
    int status = 0;
    // This blocks until the child exits. An interrupted call loops, and any other failure returns
    // its `errno`.
    const pid_t got = ::waitpid(pid_, &status, 0);
    if (got == pid_) {
      reaped_ = true;
      status_ = status;
      exit_.reset();
    } else if (got < 0 && errno != EINTR) {
      return tl::unexpected(errno);
    }
  }
  return status_;
}

}  // namespace lumivane::media
