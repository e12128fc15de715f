// The clips screen's two FFmpeg jobs against the same FFmpeg (and FFprobe) commands started directly.
//
//   build/bin/video_clips_bench [RUNS]     (default 5; use a Release build)
//
// 1. `video_frame`, from the command to the data URL, on two generated 1080p files (a key frame every 30 and
//    every 250 frames) at the start, middle and end, against the plain grab command writing the JPEG; goal
//    <= 1.2. The data URL's size is printed as MB per frame.
// 2. `video_export` of 5 ranges against the 5 cuts and 5 probes run plainly; goal <= 1.1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/core/env_lookup.h"
#include "lumivane/core/identifier.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/desktop/headless_host.h"
#include "lumivane/media/toolchain.h"
#include "lumivane/media/video_export.h"

// Passed to posix_spawn so each plain child runs with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lumivane::desktop::AppState;
using nlohmann::ordered_json;

// Sorts its own copy and takes index size / 2: for 5 runs the third smallest sample, and for an
// even count the upper of the two middle ones.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a program with its output discarded, as a plain command line would.
bool run_plain(const std::vector<std::string>& args) {
  // All three standard streams go to /dev/null. Because stdin is empty, a child that would ask a
  // question reads end of input.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawn wants mutable char*, so the strings are copied and their data() pointers are taken
  // from the copy, which outlives the call.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program, as tools.ffmpeg
  // and tools.ffprobe give.
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A spawn failure leaves no child to wait for.
  if (failed != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with status 0 counts; death by a signal is a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One command through the dispatcher, waited for.
std::pair<bool, ordered_json> dispatch(AppState& state, const std::string& name, ordered_json args) {
  // Shared because the resolve and reject lambdas both hold it. The first responder to run sets
  // the value that get() returns.
  auto promise = std::make_shared<std::promise<std::pair<bool, ordered_json>>>();
  auto answer = promise->get_future();
  lumivane::desktop::CommandCall call;
  call.name = name;
  call.args = std::move(args);
  call.window_label = "main";
  call.responder.resolve = [promise](ordered_json value) { promise->set_value({true, std::move(value)}); };
  call.responder.reject = [promise](ordered_json value) { promise->set_value({false, std::move(value)}); };
  lumivane::desktop::dispatch_command(state, std::move(call));
  // Blocks until the dispatcher calls a responder; first is true for resolve and false for reject.
  return answer.get();
}

// Writes the asset row directly, with a placeholder byte size and a fixed 64-character hash, so
// that commands can find the clip by id.
void catalogue(AppState& state, const std::string& catalog, const std::string& id, const fs::path& path) {
  auto connection = state.catalog->lock();
  (void)(*connection)
      ->execute(
          "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
          "indexed_at) "
          "VALUES (?1, ?2, ?3, ?4, 'VIDEO', 1, ?5, '2026-01-01T00:00:00+00:00')",
          id, catalog, path.string(), path.filename().string(), std::string(64, 'a'));
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument reads as 0 through atoi.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const auto tools = lumivane::media::resolve_tool();
  // FFmpeg is needed for the grabs and cuts, FFprobe for the plain probes. Exit code 2 marks setup
  // trouble, 1 a failed measured step.
  if (!tools.ffmpeg || !tools.ffprobe) {
    std::fprintf(stderr, "FFmpeg is not installed\n");
    return 2;
  }
  // The process id keeps concurrent runs in separate folders.
  const fs::path dir = fs::temp_directory_path() / ("lumivane-clips-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "data");
  lumivane::desktop::HeadlessHostServices host;
  // The lookup answers only LUMIVANE_DATA_DIR, pointing it at the temporary folder, so the app
  // state is built there.
  auto built = lumivane::desktop::setup_app(
      host, [data = (dir / "data").string()](std::string_view name) -> std::optional<std::string> {
        if (name == "LUMIVANE_DATA_DIR") return data;
        return std::nullopt;
      });
  if (!built) return 2;
  AppState& state = **built;
  // The commands use the same resolved binaries as the plain runs, so the ratio compares like with
  // like.
  state.toolchain = std::make_shared<const lumivane::media::Toolchain>(tools);
  const std::string catalog = lumivane::core::identifier_text(lumivane::core::new_identifier());
  {
    // The catalog row goes in first because each asset row names its catalog id.
    auto connection = state.catalog->lock();
    (void)(*connection)
        ->execute(
            "INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'b', '/b', "
            "'2026-01-01T00:00:00+00:00')",
            catalog);
  }

  // 20 s at 25 fps is 500 frames.
  constexpr int kSeconds = 20;
  std::printf("video_frame on 1080p H.264, %d s at 25 fps, median of %d runs\n", kSeconds, runs);
  std::string first_video;
  // -g and -keyint_min are equal, so key frames are exactly 30 or 250 frames apart, that is every
  // 1.2 s or every 10 s.
  for (const int gop : {30, 250}) {
    const fs::path clip = dir / ("gop" + std::to_string(gop) + ".mp4");
    const std::string make =
        "'" + tools.ffmpeg->string() +
        "' -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(kSeconds) +
        " -c:v libx264 -preset veryfast -g " + std::to_string(gop) + " -keyint_min " + std::to_string(gop) +
        " -pix_fmt yuv420p '" + clip.string() + "'";
    // Run through the shell, hence the single quotes around both paths.
    if (std::system(make.c_str()) != 0) return 2;
    const std::string id = lumivane::core::identifier_text(lumivane::core::new_identifier());
    catalogue(state, catalog, id, clip);
    // Only the GOP-30 clip's id is kept for the export stage.
    if (gop == 30) first_video = id;
    for (const auto& [where, position] : std::vector<std::pair<const char*, std::uint64_t>>{
             {"start", 0}, {"middle", kSeconds * 500}, {"end", kSeconds * 1000 - 500}}) {
      std::vector<double> command;
      std::vector<double> plain;
      double megabytes = 0;
      for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        // The timing covers the whole command, including its reply with the data URL.
        auto [ok, answer] = dispatch(state, "video_frame", {{"assetId", id}, {"positionMs", position}});
        command.push_back(ms_since(start));
        if (!ok) {
          std::fprintf(stderr, "video_frame failed: %s\n", answer.dump().c_str());
          return 1;
        }
        // The data URL's length in millions of bytes, taken from the last run.
        megabytes = static_cast<double>(answer.at("dataUrl").get_ref<const std::string&>().size()) / 1e6;
        const fs::path out = dir / "plain.jpg";
        // FFmpeg runs without -y and with an empty stdin, so an existing file would not be
        // overwritten.
        fs::remove(out);
        start = Clock::now();
        if (!run_plain({tools.ffmpeg->string(), "-v", "error", "-ss", lumivane::media::seconds_text(position),
                        "-i", clip.string(), "-frames:v", "1", "-q:v", "2", out.string()})) {
          return 1;
        }
        plain.push_back(ms_since(start));
      }
      const double a = median(command);
      const double b = median(plain);
      std::printf(
          "  key frame every %3d, %-6s: command %.1f ms, plain grab %.1f ms, ratio %.3f (goal <= 1.2), "
          "%.2f MB per frame\n",
          gop, where, a, b, a / b, megabytes);
    }
  }

  // Five ranges of the GOP-30 file.
  const fs::path source = dir / "gop30.mp4";
  const std::string video = first_video;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  // Ranges of 2.5 s, 3.5 s apart: 250–2750, 3750–6250, 7250–9750, 10750–13250 and 14250–16750 ms,
  // all inside the 20 s clip.
  for (int i = 0; i < 5; ++i) ranges.emplace_back(i * 3500 + 250, i * 3500 + 2750);
  for (const auto& [start, end] : ranges) {
    auto added =
        dispatch(state, "video_mark_add",
                 {{"assetId", video}, {"kind", "RANGE"}, {"startMs", start}, {"endMs", end}, {"label", ""}});
    if (!added.first) {
      std::fprintf(stderr, "video_mark_add failed: %s\n", added.second.dump().c_str());
      return 1;
    }
  }
  std::vector<double> command;
  std::vector<double> plain;
  for (int i = 0; i < runs; ++i) {
    // A fresh destination for each run keeps earlier outputs from colliding.
    const fs::path out = dir / ("export-" + std::to_string(i));
    auto start = Clock::now();
    auto [ok, report] = dispatch(state, "video_export",
                                 {{"assetId", video}, {"destination", out.string()}, {"look", nullptr}});
    command.push_back(ms_since(start));
    // The report must count one success per mark added above.
    if (!ok || report.at("succeeded") != 5) {
      std::fprintf(stderr, "video_export failed: %s\n", report.dump().c_str());
      return 1;
    }
    const fs::path bare = dir / ("plain-" + std::to_string(i));
    fs::create_directories(bare);
    start = Clock::now();
    int n = 0;
    // The plain side repeats the same five cuts, built by range_export_args with no look, as the
    // command is given a null look, and probes each output.
    for (const auto& [from, to] : ranges) {
      const fs::path clip = bare / ("clip-" + std::to_string(n++) + ".mp4");
      auto cut = lumivane::media::range_export_args(source, clip, from, to, std::nullopt);
      // range_export_args gives the arguments without the program, so the binary is put in front.
      cut.insert(cut.begin(), tools.ffmpeg->string());
      if (!run_plain(cut)) return 1;
      if (!run_plain({tools.ffprobe->string(), "-v", "error", "-print_format", "json", "-show_format",
                      "-show_streams", "-i", clip.string()})) {
        return 1;
      }
    }
    plain.push_back(ms_since(start));
  }
  std::printf(
      "video_export of 5 ranges: command %.0f ms, plain FFmpeg + FFprobe %.0f ms, ratio %.3f (goal <= 1.1)\n",
      median(command), median(plain), median(command) / median(plain));
  // Failure paths return before this, so the temporary folder remains after a failed run.
  fs::remove_all(dir);
  return 0;
}
