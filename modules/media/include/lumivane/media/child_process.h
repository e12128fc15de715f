#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace lumivane::media {

// An owned file descriptor; closed when dropped.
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
  void reset();

 private:
  int fd_ = -1;
};

struct ChildOptions {
  // The child's current folder; the caller's when absent.
  std::optional<std::filesystem::path> working_dir;
  // Standard error piped to the parent; /dev/null otherwise.
  bool capture_stderr = true;
};

// A tool started as a child process: `program` (a path, never searched for) with `args`, in its own process
// group, standard input on /dev/null, standard output (and, when asked, standard error) on non-blocking pipes
// read by the parent, only descriptors 0 to 2 open, signal mask and dispositions reset, the caller's
// environment. Dropping a child that was not waited for kills its group and reaps it, so no path leaves
// a process behind.
class ChildProcess {
 public:
  // The started child, or the error number of the failed start.
  static tl::expected<ChildProcess, int> start(const std::filesystem::path& program,
                                               const std::vector<std::string>& args,
                                               const ChildOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The parent's read ends; the descriptor is invalid once released (or when standard error is not piped).
  Fd& stdout_pipe() { return out_; }
  Fd& stderr_pipe() { return err_; }
  // Readable when the child has exited; invalid without process descriptors (old kernels) and once reaped.
  const Fd& exit_signal() const { return exit_; }
  bool reaped() const { return reaped_; }

  // Sends SIGKILL to every process of the child's group.
  void kill_group() const;
  // Reaps the child when it has exited: its wait status, nothing while it runs, or the error number.
  tl::expected<std::optional<int>, int> try_wait();
  // Blocks until the child has exited and reaps it: its wait status or the error number.
  tl::expected<int, int> wait();

 private:
  ChildProcess() = default;
  void release();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  Fd out_;
  Fd err_;
  Fd exit_;
};

// The exit code of a wait status; death by signal N reads as -N.
int exit_code_of(int status);

// The operating system's text for an error number.
std::string os_error_text(int error);

}  // namespace lumivane::media
