#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace lumivane::test_support {

struct ProgramRun {
  int status = -1;     // the exit code; -1 when the program could not be started or did not exit normally
  std::string output;  // standard output and standard error together
};

// Starts `argv` (argv[0] looked up in PATH, no shell) with standard input from /dev/null and standard output,
// and standard error too when `with_errors`, into a pipe whose reading end is put in `output`. Returns the
// process id, or 0 (and `output` -1) when it could not be started.
inline pid_t spawn_with_output(std::vector<std::string> argv, bool with_errors, int& output) {
  output = -1;
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (with_errors) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return 0;
  }
  output = fds[0];
  return pid;
}

// Runs `argv` (argv[0] looked up in PATH, no shell) to its end and collects what it printed.
inline ProgramRun run_program(std::vector<std::string> argv) {
  ProgramRun run;
  int output = -1;
  const pid_t pid = spawn_with_output(std::move(argv), true, output);
  if (pid == 0) return run;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(output, chunk, sizeof chunk)) > 0) run.output.append(chunk, static_cast<std::size_t>(n));
  ::close(output);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace lumivane::test_support
