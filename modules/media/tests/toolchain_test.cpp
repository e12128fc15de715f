/*
 * Tests resolve_tool, which chooses ffmpeg and ffprobe from override variables or from PATH in a
 * given environment. It also tests toolchain_status and tool_status, which run each found tool
 * with -version and report its path, version and availability, and the JSON form of that report.
 * env_of builds each environment, so the process's own variables never take part.
 */
#include "lumivane/media/toolchain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumivane/test_support/env_of.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using test_support::env_of;
using test_support::LogCapture;
using test_support::TempDir;
using test_support::write_executable;
using test_support::write_file;

TEST(ResolveTool, OverrideWinsThenPathIsSearchedInOrder) {
  TempDir dir;
  // An override of any name, executable or not, is taken as is.
  write_file(dir.path() / "custom" / "my-probe.bin", "");
  write_executable(dir.path() / "first" / "ffprobe", "#!/bin/sh\n");
  write_executable(dir.path() / "second" / "ffprobe", "#!/bin/sh\n");
  write_executable(dir.path() / "second" / "ffmpeg", "#!/bin/sh\n");
  // Not executable: skipped although it comes first.
  write_file(dir.path() / "first" / "ffmpeg", "#!/bin/sh\n");
  const std::string path = (dir.path() / "first").string() + ":" + (dir.path() / "second").string();

  LogCapture log("lumivane_media=warn");
  const Toolchain chosen = resolve_tool(
      env_of({{"LUMIVANE_FFPROBE_PATH", (dir.path() / "custom" / "my-probe.bin").string()}, {"PATH", path}}));
  EXPECT_EQ(chosen.ffmpeg, dir.path() / "second" / "ffmpeg");
  EXPECT_EQ(chosen.ffprobe, dir.path() / "custom" / "my-probe.bin");
  // A resolved toolchain gets a 20 s time limit by default.
  EXPECT_EQ(chosen.timeout, std::chrono::seconds(20));
  // Overrides that point at a file raise no warning.
  EXPECT_TRUE(log.lines().empty());

  // An override naming a folder, nothing or an empty text: one warning each, then PATH.
  const Toolchain fallback = resolve_tool(
      env_of({{"LUMIVANE_FFMPEG_PATH", dir.path().string()}, {"LUMIVANE_FFPROBE_PATH", ""}, {"PATH", path}}));
  EXPECT_EQ(fallback.ffmpeg, dir.path() / "second" / "ffmpeg");
  EXPECT_EQ(fallback.ffprobe, dir.path() / "first" / "ffprobe");
  const auto warnings = log.matching("override does not point at a file; falling back to PATH");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr("env_var=LUMIVANE_FFMPEG_PATH path=" + dir.path().string()));
  EXPECT_THAT(warnings[1], ::testing::HasSubstr("env_var=LUMIVANE_FFPROBE_PATH path="));
}

// Empty, "." and relative PATH entries are not searched, even though the working folder holds an
// executable ffmpeg, and a folder called ffprobe is not taken as the tool.
TEST(ResolveTool, AToolNotFoundStaysAbsentAndRelativeOrFolderEntriesAreNotTaken) {
  TempDir dir;
  write_executable(dir.path() / "ffmpeg", "#!/bin/sh\n");
  fs::create_directories(dir.path() / "abs" / "ffprobe");
  const fs::path previous = fs::current_path();
  // Moving into dir means the empty and "." entries would find ffmpeg if they were searched; the
  // old folder is restored straight away.
  fs::current_path(dir.path());
  const Toolchain none = resolve_tool(env_of({{"PATH", ":.:relative:" + (dir.path() / "abs").string()}}));
  fs::current_path(previous);
  EXPECT_FALSE(none.ffmpeg.has_value());
  EXPECT_FALSE(none.ffprobe.has_value());
  // With no PATH at all, nothing is found.
  EXPECT_FALSE(resolve_tool(env_of({})).ffmpeg.has_value());
}

TEST(ToolchainStatus, VersionIsTheTrimmedFirstLineOfASuccessfulRun) {
  TempDir dir;
  // The script exits 3 unless its first argument is -version, so a version proves that flag was
  // passed. Leading spaces and the trailing CR are trimmed, and only the first line is used.
  write_executable(dir.path() / "ffmpeg",
                   "#!/bin/sh\n[ \"$1\" = -version ] || exit 3\nprintf '  ffmpeg version 5.1.4 Copyright (c) "
                   "x \\r\\nmore\\n'\n");
  // Exit 1 after writing to stderr: the tool is found, but it gives no version and is not
  // available.
  write_executable(dir.path() / "ffprobe", "#!/bin/sh\necho nope >&2\nexit 1\n");
  write_executable(dir.path() / "blank", "#!/bin/sh\necho\necho second\n");

  Toolchain toolchain;
  toolchain.ffmpeg = dir.path() / "ffmpeg";
  toolchain.ffprobe = dir.path() / "ffprobe";
  const core::ToolchainStatus status = toolchain_status(toolchain);
  EXPECT_EQ(status.provider, "system-ffmpeg");
  EXPECT_EQ(status.ffmpeg.version, "ffmpeg version 5.1.4 Copyright (c) x");
  EXPECT_TRUE(status.ffmpeg.available);
  // Exit 1: found but not available.
  EXPECT_EQ(status.ffprobe.path, (dir.path() / "ffprobe").string());
  EXPECT_EQ(status.ffprobe.version, std::nullopt);
  EXPECT_FALSE(status.ffprobe.available);
  EXPECT_FALSE(status.ready);

  // A blank first line gives no version, even though a second line follows.
  EXPECT_EQ(tool_status("ffprobe", dir.path() / "blank").version, std::nullopt);
  core::ToolchainStatus none;
  none.ffmpeg = tool_status("ffmpeg", std::nullopt);
  none.ffprobe = status.ffprobe;
  // A missing tool writes null for path and version, and the keys appear in the order shown.
  EXPECT_EQ(
      toolchain_status_to_json(none).dump(),
      R"({"provider":"system-ffmpeg","ffmpeg":{"name":"ffmpeg","path":null,"version":null,"available":false},)"
      R"("ffprobe":{"name":"ffprobe","path":")" +
          (dir.path() / "ffprobe").string() + R"(","version":null,"available":false},"ready":false})");
}

// With no tool located, nothing is run; the 50 ms bound would be missed if a process were started
// and waited on.
TEST(ToolchainStatus, NothingLocatedStartsNoProcess) {
  const auto before = std::chrono::steady_clock::now();
  const core::ToolchainStatus status = toolchain_status(Toolchain{});
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  EXPECT_FALSE(status.ffmpeg.path || status.ffprobe.path || status.ready);
}

}  // namespace
}  // namespace lumivane::media
