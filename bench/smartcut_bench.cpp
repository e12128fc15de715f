// The smart cut of one recording against FFmpeg decoding all of it, and against its own two passes run
// directly; then how long a cancel takes to stop a running analysis.
//
//   build/bin/smartcut_bench FILE       (bench/smartcut.sh makes FILE; use a Release build)
//
// Prints the times and the ratios: analysis / full decode (goal <= 0.6), analysis / two passes (goal
// <= 1.05), and the cancel latency (goal <= 0.5 s).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/media/smartcut.h"
#include "lumivane/media/tool_runner.h"
#include "lumivane/media/toolchain.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs FFmpeg to its end with no time limit; false when it failed.
bool run_ffmpeg(const fs::path& ffmpeg, std::vector<std::string> args, const fs::path& work_dir) {
  args.insert(args.begin(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
  const auto run = lumivane::media::run_tool(ffmpeg, args, "ffmpeg", std::nullopt,
                                             lumivane::media::ToolRunOptions{work_dir});
  if (!run) std::fprintf(stderr, "%s\n", run.error().display().c_str());
  return run.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: smartcut_bench FILE\n");
    return 2;
  }
  const fs::path file = fs::absolute(argv[1]);
  const media::Toolchain toolchain = media::resolve_tool();
  if (!toolchain.ffmpeg || !toolchain.ffprobe) {
    std::fprintf(stderr, "FFmpeg is not installed\n");
    return 2;
  }
  const fs::path work = fs::temp_directory_path() / ("lumivane-smartcut-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);

  auto start = Clock::now();
  if (!run_ffmpeg(*toolchain.ffmpeg, {"-i", file.string(), "-f", "null", "-"}, work)) return 1;
  const double decode = seconds_since(start);

  start = Clock::now();
  if (!run_ffmpeg(*toolchain.ffmpeg, media::picture_pass_args(file), work)) return 1;
  if (!run_ffmpeg(*toolchain.ffmpeg, media::sound_pass_args(file), work)) return 1;
  const double passes = seconds_since(start);

  auto source = std::make_shared<core::CancelSource>();
  std::atomic<std::uint32_t> permille{0};
  const media::SmartcutRequest request{file, work / "smartcut", 600};
  start = Clock::now();
  const auto report = media::smartcut_scenes(toolchain, request, core::CancelToken(source), permille);
  const double analysis = seconds_since(start);
  if (!report) {
    std::fprintf(stderr, "analysis failed: %s\n", report.error().message.c_str());
    return 1;
  }

  // A cancel one second into a second analysis.
  auto running = std::async(std::launch::async, [&] {
    return media::smartcut_scenes(toolchain, request, core::CancelToken(source), permille);
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  start = Clock::now();
  source->cancel_running();
  const auto cancelled = running.get();
  const double latency = seconds_since(start);
  fs::remove_all(work);

  std::printf("full decode (ffmpeg -i X -f null -): %.2f s\n", decode);
  std::printf("two passes run directly:            %.2f s\n", passes);
  std::printf("smart cut analysis (%zu scenes):     %.2f s\n", report->scenes.size(), analysis);
  std::printf("analysis / full decode: %.3f (goal <= 0.6)\n", analysis / decode);
  std::printf("analysis / two passes:  %.3f (goal <= 1.05)\n", analysis / passes);
  std::printf(
      "cancel latency: %.3f s (goal <= 0.5)%s\n", latency,
      !cancelled && cancelled.error().message == "Cancelado." ? "" : " -- the analysis was not cancelled");
  return 0;
}
