#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/test_support/run_program.h"

namespace lumivane::test_support {

// A fake HTTPS peer of tests/fakes run as a child process. Its first output line is "PORT CA_FILE"; the
// process is terminated when this object goes away.
class FakePeer {
 public:
  explicit FakePeer(std::vector<std::string> argv) {
    int output = -1;
    pid_ = spawn_with_output(std::move(argv), false, output);
    FILE* out = output >= 0 ? ::fdopen(output, "r") : nullptr;
    if (out == nullptr && output >= 0) ::close(output);
    char ca[4096] = {};
    const bool ready = out != nullptr && std::fscanf(out, "%d %4095s", &port_, ca) == 2;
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
