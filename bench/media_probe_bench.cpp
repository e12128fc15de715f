// probe_media against the same ffprobe command started directly (posix_spawn, output read to the end).
//
//   build/bin/media_probe_bench [RUNS]     (default 50; use a Release build)
//
// Prints the median of each and their ratio; goal <= 1.1.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumivane/media/media_probe.h"
#include "lumivane/media/toolchain.h"

// Needed so posix_spawn can give ffprobe this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes its own copy to sort. An even count gives the upper middle: 50 samples return index 25.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Starts ffprobe with the arguments listed below, sending its stdout into a pipe that is drained
// to the end. Returns true only when ffprobe exits with status 0.
bool run_directly(const fs::path& ffprobe, const fs::path& clip) {
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args{ffprobe.string(), "-v", "error",      "-print_format", "json", "-show_format",
                                "-show_streams",  "-i", clip.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, ffprobe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (failed != 0) {
    ::close(out[0]);
    return false;
  }
  char buffer[65536];
  // Output is read and thrown away. Draining keeps ffprobe from blocking on a full pipe and
  // matches the reading cost of probe_media.
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 on text it cannot read.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  const auto toolchain = lumivane::media::resolve_tool();
  if (!toolchain.ffmpeg || !toolchain.ffprobe) {
    std::fprintf(stderr, "FFmpeg is not installed\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("lumivane-probe-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path clip = dir / "clip.mp4";
  // The shell makes a 2 s 640x360 test clip with a sine tone, encoded as H.264 and AAC. Both paths
  // are wrapped in single quotes.
  const std::string make =
      "'" + toolchain.ffmpeg->string() +
      "' -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=2 -f lavfi -i sine=duration=2 "
      "-shortest -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
      clip.string() + "'";
  if (std::system(make.c_str()) != 0) return 2;

  std::vector<double> probed;
  std::vector<double> direct;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so a change in the machine's load touches both sides alike.
    auto start = Clock::now();
    // Any failed probe on either side ends the benchmark with status 1 and leaves the clip folder
    // behind.
    if (!lumivane::media::probe_media(toolchain, clip)) return 1;
    probed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    if (!run_directly(*toolchain.ffprobe, clip)) return 1;
    direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  fs::remove_all(dir);
  const double a = median_ms(probed);
  const double b = median_ms(direct);
  // A ratio above 1 means probe_media is slower than starting ffprobe directly.
  std::printf("probe_media median %.2f ms, ffprobe directly median %.2f ms, ratio %.3f (goal <= 1.1)\n", a, b,
              a / b);
  return 0;
}
