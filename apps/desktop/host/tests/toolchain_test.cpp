/*
 * Tests how resolve_tool picks FFmpeg and FFprobe from an environment map. A LUMIVANE_ override
 * wins when it names a usable file; otherwise the PATH entries are searched in order, and only
 * absolute entries count. touch makes the placeholder files that the search finds.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/toolchain.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::TempDir;

// Creates the parent folders and a file holding a shebang; no execute bit is set, yet the search
// still picks these files.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
}

TEST(ResolveTool, OverrideWinsThenPathIsSearchedInOrder) {
  TempDir dir;
  touch(dir.path() / "custom" / "my-ffmpeg");
  touch(dir.path() / "first" / "ffprobe");
  touch(dir.path() / "second" / "ffprobe");
  touch(dir.path() / "second" / "ffmpeg");
  const std::string path = (dir.path() / "first").string() + ":" + (dir.path() / "second").string();

  const Toolchain chosen = resolve_tool(
      env_of({{"LUMIVANE_FFMPEG_PATH", (dir.path() / "custom" / "my-ffmpeg").string()}, {"PATH", path}}));
  EXPECT_EQ(chosen.ffmpeg, dir.path() / "custom" / "my-ffmpeg");
  EXPECT_EQ(chosen.ffprobe, dir.path() / "first" / "ffprobe");
  // The run limit defaults to 20 s.
  EXPECT_EQ(chosen.run_limit, std::chrono::seconds(20));

  // An override naming nothing usable falls back to the search.
  const Toolchain fallback = resolve_tool(env_of({{"LUMIVANE_FFMPEG_PATH", (dir.path() / "missing").string()},
                                                  {"LUMIVANE_FFPROBE_PATH", dir.path().string()},
                                                  {"PATH", path}}));
  // Neither a missing path nor a directory works as an override, so each tool falls back to the
  // first PATH entry that has it.
  EXPECT_EQ(fallback.ffmpeg, dir.path() / "second" / "ffmpeg");
  EXPECT_EQ(fallback.ffprobe, dir.path() / "first" / "ffprobe");
}

TEST(ResolveTool, AToolNotFoundStaysAbsentAndRelativeEntriesAreNotSearched) {
  TempDir dir;
  touch(dir.path() / "ffmpeg");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  // Empty, "." and relative entries are skipped, even though ./ffmpeg exists in the current
  // folder.
  const Toolchain none = resolve_tool(env_of({{"PATH", ":.:relative"}}));
  fs::current_path(previous);
  EXPECT_FALSE(none.ffmpeg.has_value());
  EXPECT_FALSE(none.ffprobe.has_value());
  // An environment without PATH finds nothing.
  EXPECT_FALSE(resolve_tool(env_of({})).ffmpeg.has_value());
}

}  // namespace
}  // namespace lumivane::desktop
