/*
 * Tests run_ffmpeg_cancellable and progress_line_ms against shell scripts named ffmpeg that are
 * written into a temporary folder. The scripts record their working folder and arguments, flood
 * standard error, print progress lines, fail, or stall. The tests check the fixed argument prefix,
 * how out_time_us maps into the permille span, the Spanish failure messages, that a cancel stops
 * the whole process group within 500 ms, and that a cancel given before the call does not stop it.
 */
#include "lumivane/media/ffmpeg_pass.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/process_group.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;

// A stand-in for FFmpeg: a shell script in the test folder.
fs::path stand_in(const TempDir& dir, std::string_view body) {
  // write_executable makes the script runnable, and the shebang runs it with /bin/sh.
  const fs::path path = dir.path() / "ffmpeg";
  test_support::write_executable(path, "#!/bin/sh\n" + std::string(body) + "\n");
  return path;
}

// Turns the result into "success" or its error text, so a single string comparison shows either
// outcome.
std::string outcome(const tl::expected<void, std::string>& run) {
  return run ? "success" : run.error();
}

TEST(ProgressLine, ReadsOnlyUnsignedMicroseconds) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> ms;
  };
  // Only "out_time_us=" followed by an unsigned decimal counts, with spaces and a leading plus
  // accepted, and the value is divided by 1000 with truncation. For example, 42999 becomes 42, and
  // UINT64_MAX becomes 18446744073709551, while one more than that overflows and gives nullopt.
  const Case cases[] = {
      {"out_time_us=1500000", 1500},
      {"out_time_us=+42999", 42},
      {"out_time_us= 1000 ", 1},
      {"out_time_us=18446744073709551615", 18446744073709551ull},
      {"out_time_us=18446744073709551616", std::nullopt},  // overflow
      {"out_time_us=N/A", std::nullopt},
      {"out_time_us=-5", std::nullopt},
      {"out_time_us=1e6", std::nullopt},
      {"out_time_us=", std::nullopt},
      {"out_time_ms=1500000", std::nullopt},
      {"progress=continue", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_line_ms(c.line), c.ms) << c.line;
}

TEST(FfmpegPass, RunsInTheWorkFolderWithTheFixedArgumentsAndReportsProgressInItsSpan) {
  TempDir dir;
  fs::create_directory(dir.path() / "work");
  const auto ffmpeg = stand_in(dir,
                               "pwd > seen; for a in \"$@\"; do printf '[%s]' \"$a\" >> seen; done\n"
                               // A megabyte on standard error must not stall the run.
                               "head -c 1000000 /dev/zero >&2\n"
                               "printf 'frame=1\\nout_time_us=2500000\\nprogress=continue\\n'\n"
                               "printf 'out_time_us=99000000\\r\\nprogress=end'");
  auto source = std::make_shared<core::CancelSource>();
  std::atomic<std::uint32_t> permille{0};
  const auto run =
      run_ffmpeg_cancellable(ffmpeg, dir.path() / "work", {"-i", "/a b/c.mp4"}, core::CancelToken(source),
                             PassProgress{permille, 700, 300, 10'000});
  ASSERT_EQ(outcome(run), "success");
  const std::string seen = test_support::read_file(dir.path() / "work" / "seen");
  // The six fixed options come first, then the caller's arguments, with the spaced path kept as
  // one argument.
  EXPECT_EQ(seen, (dir.path() / "work").string() +
                      "\n[-hide_banner][-nostdin][-loglevel][error][-y][-progress][pipe:1][-i][/a b/c.mp4]");
  // The position past the duration counts as the duration: the pass ends at start + span.
  EXPECT_EQ(permille.load(), 1000u);
}

TEST(FfmpegPass, FailuresAreSpanishSentences) {
  TempDir dir;
  auto source = std::make_shared<core::CancelSource>();
  std::atomic<std::uint32_t> permille{0};
  const PassProgress progress{permille, 0, 1000, 10'000};
  EXPECT_EQ(outcome(run_ffmpeg_cancellable(stand_in(dir, "echo out_time_us=5000000; exit 1"), dir.path(), {},
                                           core::CancelToken(source), progress)),
            "FFmpeg no pudo analizar el archivo.");
  // Progress still counts on failure: 5000 ms of 10000 over a span of 1000 gives 500.
  EXPECT_EQ(permille.load(), 500u);
  // A missing executable gets a different message from a run that fails.
  EXPECT_EQ(outcome(run_ffmpeg_cancellable(dir.path() / "absent", dir.path(), {}, core::CancelToken(source),
                                           progress)),
            "No se pudo iniciar FFmpeg.");
  // A process killed by a signal gets the same message as a nonzero exit.
  EXPECT_EQ(outcome(run_ffmpeg_cancellable(stand_in(dir, "kill -9 $$"), dir.path(), {},
                                           core::CancelToken(source), progress)),
            "FFmpeg no pudo analizar el archivo.");
}

struct StallCase {
  std::string name;
  // The script writes its process id into "group", which the test reads as a process group id.
  std::string body;  // writes its process group id to the file "group" first
};

class CancelledPass : public ::testing::TestWithParam<StallCase> {};

// FFmpeg may stall without printing anything; the cancel must still reach it and every process it started.
TEST_P(CancelledPass, StopsWithinHalfASecondAndLeavesNoProcess) {
  TempDir dir;
  const auto ffmpeg = stand_in(dir, "echo $$ > group\n" + GetParam().body);
  auto source = std::make_shared<core::CancelSource>();
  std::atomic<std::uint32_t> permille{0};
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    // Waits up to 5 s for "group" to appear, then another 300 ms so the script is inside its stall
    // when the cancel comes.
    for (int i = 0; i < 500 && !fs::exists(dir.path() / "group"); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    cancelled_at = std::chrono::steady_clock::now();
    source->cancel_running();
  });
  const auto run = run_ffmpeg_cancellable(ffmpeg, dir.path(), {}, core::CancelToken(source),
                                          PassProgress{permille, 0, 1000, 10'000});
  const auto stopped_at = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_EQ(outcome(run), "Cancelado.");
  // Measured from the cancel call to the return of run_ffmpeg_cancellable.
  EXPECT_LT(stopped_at - cancelled_at, 500ms);
  const pid_t group = std::stoi(test_support::read_file(dir.path() / "group"));
  // Polls for up to 2 s for every process in the group to exit.
  for (int tries = 0; tries < 200 && test_support::live_members_of(group) > 0; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(test_support::live_members_of(group), 0);
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, CancelledPass,
    ::testing::Values(StallCase{"silent", "sleep 30 & sleep 30"},
                      StallCase{"printing", "while true; do echo out_time_us=1000; sleep 0.05; done"},
                      StallCase{"output_closed", "exec >&-; sleep 30"}),
    [](const auto& info) { return info.param.name; });

TEST(FfmpegPass, ACancelGivenBeforeThePassWasTakenDoesNotStopIt) {
  TempDir dir;
  auto source = std::make_shared<core::CancelSource>();
  // The cancel is issued before the pass starts, and the pass below still succeeds.
  source->cancel_running();
  std::atomic<std::uint32_t> permille{0};
  EXPECT_EQ(
      outcome(run_ffmpeg_cancellable(stand_in(dir, "echo out_time_us=1"), dir.path(), {},
                                     core::CancelToken(source), PassProgress{permille, 0, 1000, 10'000})),
      "success");
}

}  // namespace
}  // namespace lumivane::media
