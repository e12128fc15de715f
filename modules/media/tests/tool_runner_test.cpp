/*
 * Tests run_tool, which starts a program with an argument list, a tool name used in messages and a
 * time limit, then returns the captured output or a MediaError. It also tests how MediaError maps
 * to command errors. Each test writes small /bin/sh scripts into a temporary folder and checks the
 * output cap, exit and signal reporting, how arguments are passed, time-outs that end the whole
 * process group, start-up failures, UTF-8 replacement, inherited descriptors and the working
 * folder. LogCapture records the log lines that the checks read.
 */
#include "lumivane/media/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/process_group.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::live_members_of;
using test_support::LogCapture;
using test_support::TempDir;
using test_support::write_executable;

// Puts a shebang line before body and makes the file executable, returning its path for run_tool.
fs::path script(const TempDir& dir, std::string_view name, std::string_view body) {
  const fs::path path = dir.path() / name;
  write_executable(path, "#!/bin/sh\n" + std::string(body) + "\n");
  return path;
}

// Gives "success" or the error's display text, so either outcome fits one EXPECT_EQ.
std::string display_of(const tl::expected<ToolOutput, MediaError>& run) {
  return run ? std::string("success") : run.error().display();
}

// One stdout case: the shell body, how many 'a' bytes should be kept, and whether truncation
// should be reported.
struct OutputCase {
  std::string name;
  std::string body;
  std::size_t kept;
  bool truncated;
};

class CappedOutput : public ::testing::TestWithParam<OutputCase> {};

// The run must still succeed. A child blocked on a full pipe would only stop at the 20 s limit,
// and that would be a failure, so the runner must keep draining output past the cap.
TEST_P(CappedOutput, KeepsTheFirstBytesAndNeverBlocksTheChild) {
  TempDir dir;
  const auto run = run_tool(script(dir, "tool", GetParam().body), {}, "ffmpeg", 20s);
  ASSERT_TRUE(run) << display_of(run);
  EXPECT_EQ(run->stdout.size(), GetParam().kept);
  // Every kept byte must be 'a', so only stdout is kept and nothing from stderr is mixed in.
  EXPECT_EQ(run->stdout.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(run->truncated, GetParam().truncated);
}

// 100 000 bytes are cut to 65 536 and flagged. Exactly 65 536 bytes are kept whole and not
// flagged, so the flag means bytes were dropped. A megabyte on stderr neither uses stdout's cap
// nor stalls the run. No output gives an empty result that is not truncated.
INSTANTIATE_TEST_SUITE_P(
    Streams, CappedOutput,
    ::testing::Values(OutputCase{"over_the_cap", "head -c 100000 /dev/zero | tr '\\0' a", 65536, true},
                      OutputCase{"exactly_the_cap", "head -c 65536 /dev/zero | tr '\\0' a", 65536, false},
                      OutputCase{"a_megabyte_on_stderr",
                                 "head -c 1000000 /dev/zero | tr '\\0' b >&2; printf aaa", 3, false},
                      OutputCase{"nothing", "true", 0, false}),
    [](const auto& info) { return info.param.name; });

// A nonzero exit gives Failed with "exit code N", and the stdout line is dropped. Stderr is
// trimmed at both ends and written to the debug log.
TEST(RunTool, ExitStatusBecomesFailedWithTheTrimmedStderrInTheDebugLog) {
  TempDir dir;
  LogCapture log("lumivane_media=debug");
  const auto run =
      run_tool(script(dir, "tool", "echo '  broken input  ' >&2; echo out; exit 1"), {"-x"}, "ffmpeg", 20s);
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().is<MediaError::Failed>());
  EXPECT_EQ(run.error().display(), "ffmpeg failed with status exit code 1");
  const auto events = log.matching("tool reported failure");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0], ::testing::HasSubstr("tool=ffmpeg"));
  EXPECT_THAT(events[0], ::testing::HasSubstr("stderr=broken input"));
  EXPECT_THAT(events[0], ::testing::Not(::testing::HasSubstr("broken input  ")));

  // A death by signal reads as a negative code; stderr text on a zero exit is still a success.
  EXPECT_EQ(display_of(run_tool(script(dir, "killed", "kill -9 $$"), {}, "ffprobe", 20s)),
            "ffprobe failed with status exit code -9");
  EXPECT_EQ(display_of(run_tool(script(dir, "noisy", "echo warning >&2; exit 0"), {}, "ffprobe", 20s)),
            "success");
}

// Each argument reaches the child whole, with no shell in between: spaces, semicolons, $HOME, a
// glob and the empty string each arrive unchanged as one argument.
TEST(RunTool, ArgumentsReachTheChildUnsplitAndUnexpanded) {
  TempDir dir;
  const auto run = run_tool(script(dir, "tool", "for a in \"$@\"; do printf '[%s]' \"$a\"; done"),
                            {"-i", "/a b/c;d", "$HOME", "*", ""}, "ffmpeg", 20s);
  ASSERT_TRUE(run) << display_of(run);
  EXPECT_EQ(run->stdout, "[-i][/a b/c;d][$HOME][*][]");
}

TEST(RunTool, ATimeOutKillsTheWholeGroup) {
  TempDir dir;
  const fs::path pid_file = dir.path() / "pid";
  // The background child keeps both pipes open after its parent has gone.
  const auto body = "echo $$ > '" + pid_file.string() + "'; sleep 30 & sleep 30";
  const auto before = std::chrono::steady_clock::now();
  const auto run = run_tool(script(dir, "tool", body), {}, "ffmpeg", 1500ms);
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_FALSE(run);
  // The 1500 ms limit is shown in whole seconds, cut down to 1s.
  EXPECT_EQ(run.error().display(), "ffmpeg failed with status timed out after 1s");
  // The lower bound rules out an early return. The upper bound shows the runner did not wait 30 s
  // for the sleeps to close the pipes.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 5s);
  const pid_t group = std::stoi(test_support::read_file(pid_file));
  // Killed children are reaped by whoever adopted them; give that a moment.
  for (int tries = 0; tries < 200 && live_members_of(group) > 0; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(live_members_of(group), 0);
}

// The parent exits 0 at once, but the subshell holds the pipes, so the run ends at the 500 ms
// limit, shown as 0s.
TEST(RunTool, ABackgroundChildHoldingThePipesIsWaitedForOrTimedOut) {
  TempDir dir;
  const auto run = run_tool(script(dir, "tool", "(sleep 30) & exit 0"), {}, "ffprobe", 500ms);
  EXPECT_EQ(display_of(run), "ffprobe failed with status timed out after 0s");
}

// Start-up failures carry the system's error text: ENOENT for a missing file, EACCES for a file
// that is not executable.
TEST(RunTool, AProgramThatCannotStartIsASpawnError) {
  TempDir dir;
  const auto missing = run_tool(dir.path() / "absent", {}, "ffmpeg", 20s);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<MediaError::Spawn>());
  EXPECT_EQ(missing.error().display(), "could not run ffmpeg: No such file or directory");

  test_support::write_file(dir.path() / "not-executable", "#!/bin/sh\n");
  EXPECT_EQ(display_of(run_tool(dir.path() / "not-executable", {}, "ffmpeg", 20s)),
            "could not run ffmpeg: Permission denied");
}

// \377 is never valid UTF-8, and the trailing \303 is a lead byte with nothing after it; each
// becomes U+FFFD, encoded as EF BF BD.
TEST(RunTool, InvalidUtf8IsReplaced) {
  TempDir dir;
  const auto run = run_tool(script(dir, "tool", "printf 'a\\377b\\303'"), {}, "ffprobe", 20s);
  ASSERT_TRUE(run) << display_of(run);
  EXPECT_EQ(run->stdout,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(RunTool, TheChildHoldsOnlyItsStandardDescriptorsAndReadsNothing) {
  TempDir dir;
  // A descriptor the host left inheritable, as a library might.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  // The script prints "open N" for any of descriptors 3-9 or the leaked one that exists, then
  // stdin's target. cat reads stdin, and echo ends that line. The last two values are the pgid and
  // the pid.
  const auto body = "for fd in 3 4 5 6 7 8 9 " + std::to_string(leaked) +
                    "; do [ -e /proc/$$/fd/$fd ] && echo open $fd; done; readlink /proc/$$/fd/0; "
                    "cat; echo; ps -o pgid= -p $$; echo $$";
  const auto run = run_tool(script(dir, "tool", body), {}, "ffmpeg", 20s);
  ::close(leaked);
  ASSERT_TRUE(run) << display_of(run);
  std::istringstream lines(run->stdout);
  std::string stdin_target, empty, pgid, pid;
  std::getline(lines, stdin_target);
  std::getline(lines, empty);
  lines >> pgid >> pid;
  // Because the first line is the stdin target, no "open N" line came before it, so no extra
  // descriptor was inherited.
  EXPECT_EQ(stdin_target, "/dev/null") << run->stdout;
  // cat read nothing from /dev/null, so echo left an empty line.
  EXPECT_EQ(empty, "");
  // Its own process group, so a time-out can reach every process it started.
  EXPECT_EQ(pgid, pid);
}

TEST(RunTool, RunsInTheGivenWorkingFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "work");
  ToolRunOptions options;
  options.working_dir = dir.path() / "work";
  const auto run = run_tool(script(dir, "tool", "pwd"), {}, "ffmpeg", 20s, options);
  ASSERT_TRUE(run) << display_of(run);
  EXPECT_EQ(run->stdout, (dir.path() / "work").string() + "\n");
}

// FileNotFound maps to the InvalidInput default and every other kind maps to the MediaToolchain
// default, with no detail in the message. Each conversion logs the display text at error level,
// which makes five events here.
TEST(MediaError, CommandErrorsCarryOnlyTheDefaultMessageAndTheTextIsLogged) {
  LogCapture log("lumivane_media=error");
  const MediaError missing_file{MediaError::FileNotFound{"/x/clip.mp4"}};
  EXPECT_EQ(missing_file.display(), "file not found: /x/clip.mp4");
  EXPECT_EQ(media_error_to_command_error(missing_file),
            core::command_error_default(core::IpcErrorCode::InvalidInput));

  const MediaError cases[] = {MediaError{MediaError::NotFound{"ffprobe"}},
                              MediaError{MediaError::Parse{"unexpected end"}},
                              MediaError{MediaError::Spawn{"ffmpeg", "denied"}},
                              MediaError{MediaError::Failed{"ffprobe", "ffprobe_truncation"}}};
  const std::string texts[] = {
      "ffprobe was not found on this system", "could not parse ffprobe output: unexpected end",
      "could not run ffmpeg: denied", "ffprobe failed with status ffprobe_truncation"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].display(), texts[i]);
    EXPECT_EQ(media_error_to_command_error(cases[i]),
              core::command_error_default(core::IpcErrorCode::MediaToolchain));
  }
  const auto events = log.matching("media toolchain operation failed");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_THAT(events[0], ::testing::HasSubstr("error=file not found: /x/clip.mp4"));
}

}  // namespace
}  // namespace lumivane::media
