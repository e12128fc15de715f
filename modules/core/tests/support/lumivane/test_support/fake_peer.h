#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace lumivane::test_support {

// A fake HTTPS peer of tests/fakes run as a child process. Its first output line is "PORT CA_FILE"; the
// process is terminated when this object goes away.
class FakePeer {
 public:
  explicit FakePeer(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    char ca[4096] = {};
    const bool ready = spawned == 0 && out != nullptr && std::fscanf(out, "%d %4095s", &port_, ca) == 2;
    if (out != nullptr) std::fclose(out);
    if (!ready) {
      stop();
      throw std::runtime_error("the fake peer did not start");
    }
    ca_file_ = ca;
  }
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;
  ~FakePeer() { stop(); }

  int port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  int port_ = 0;
  std::string ca_file_;
};

}  // namespace lumivane::test_support
