// Content-hash throughput against the reference tool: hashes one generated file with hash_file and with
// `b3sum --num-threads 1`, best of several rounds each from a warm page cache, and prints both rates and
// their ratio (the goal is a ratio of at least 0.9).
//
//   hash_throughput_bench [size in MiB, default 512] [rounds, default 5]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lumivane/core/content_hash.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `b3sum --num-threads 1 --no-names <file>` (no shell) and returns its first output line.
std::string run_b3sum(const fs::path& file) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<std::string> args = {"b3sum", "--num-threads", "1", "--no-names", file.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "b3sum", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  char chunk[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  if (spawned != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out.substr(0, out.find('\n'));
}

template <typename F>
double best_seconds(int rounds, F&& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (size_mib == 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: %s [size in MiB] [rounds]\n", argv[0]);
    return 2;
  }

  std::string dir_pattern = (fs::temp_directory_path() / "lumivane-hash-bench-XXXXXX").string();
  if (::mkdtemp(dir_pattern.data()) == nullptr) return 1;
  const fs::path dir = dir_pattern;
  const fs::path file = dir / "input.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint64_t> block(1024 * 1024 / 8);
    std::mt19937_64 engine(42);
    for (std::size_t i = 0; i < size_mib; ++i) {
      for (auto& word : block) word = engine();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }

  std::string ours;
  std::string reference;
  // The first round of each also warms the page cache.
  const double ours_s = best_seconds(rounds, [&] {
    const auto hash = lumivane::core::hash_file(file);
    ours = hash ? lumivane::core::content_hash_text(*hash) : "error: " + hash.error().message();
  });
  const double reference_s = best_seconds(rounds, [&] { reference = run_b3sum(file); });
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  const double mib = static_cast<double>(size_mib);
  std::printf("file          %zu MiB, best of %d\n", size_mib, rounds);
  std::printf("hash_file     %8.1f MiB/s  %s\n", mib / ours_s, ours.c_str());
  std::printf("b3sum -j1     %8.1f MiB/s  %s\n", mib / reference_s, reference.c_str());
  std::printf("ratio         %.3fx (goal >= 0.9x)\n", reference_s / ours_s);
  if (ours != reference) {
    std::fprintf(stderr, "digests differ\n");
    return 1;
  }
  return 0;
}
