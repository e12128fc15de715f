/*
 * Tests grab_video_frame against a shell script posing as FFmpeg, which records its arguments in
 * an "argv" file beside itself, and then tests video previews from get_preview against clips made
 * by the installed FFmpeg. The grab tests check the exact argument list, that each refusal comes
 * before FFmpeg runs, and that a failed run removes its output. The preview fixture points TMPDIR
 * into the test's own folder through ScopedEnv, so scratch folders left behind can be detected and
 * the environment is restored afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/media/preview.h"
#include "lumivane/media/tool_runner.h"
#include "lumivane/media/video_frame.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_executable;
using test_support::write_file;

// A stand-in FFmpeg that writes its arguments, one a line, beside itself and then runs `body`.
Toolchain fake_ffmpeg(const TempDir& dir, std::string_view body, std::chrono::nanoseconds limit = 20s) {
  const fs::path tool = dir.path() / "ffmpeg";
  // Each run overwrites "argv" with one argument per line, and only then runs the body, so the
  // file shows what the last call passed.
  write_executable(
      tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv\"\n" +
                std::string(body) + "\n");
  return Toolchain{tool, std::nullopt, limit};
}

// The output path is the eleventh argument.
constexpr std::string_view kWriteOutput = "eval out=\\${11}; printf 'jpeg' > \"$out\"";

// Turns the result into text so a failed comparison prints the error message rather than a bare
// boolean.
std::string display(const tl::expected<void, MediaError>& result) {
  return result ? "success" : result.error().display();
}

TEST(GrabVideoFrame, ElevenArgumentsWithThePositionInMilliseconds) {
  TempDir dir;
  write_file(dir.path() / "clip.mp4", "video");
  const Toolchain toolchain = fake_ffmpeg(dir, kWriteOutput);
  struct Case {
    std::uint64_t seconds;
    std::uint32_t nanoseconds;
    const char* text;
  };
  // The seconds and nanoseconds become a three-decimal position: 61 s plus 500,000,000 ns gives
  // "61.500".
  for (const Case& c : {Case{1, 0, "1.000"}, Case{61, 500'000'000, "61.500"}, Case{0, 0, "0.000"}}) {
    const fs::path output = dir.path() / (std::string(c.text) + ".jpg");
    ASSERT_EQ(display(grab_video_frame(toolchain, dir.path() / "clip.mp4", output, c.seconds, c.nanoseconds)),
              "success");
    // Counting the lines gives eleven arguments, with the output path last, which is the ${11}
    // that kWriteOutput writes to.
    EXPECT_EQ(read_file(dir.path() / "argv"), "-v\nerror\n-ss\n" + std::string(c.text) + "\n-i\n" +
                                                  (dir.path() / "clip.mp4").string() +
                                                  "\n-frames:v\n1\n-q:v\n2\n" + output.string() + "\n");
    EXPECT_EQ(read_file(output), "jpeg");
  }
}

TEST(GrabVideoFrame, RefusalsComeBeforeFFmpegRuns) {
  TempDir dir;
  const fs::path clip = dir.path() / "clip.mp4";
  const fs::path existing = dir.path() / "existing.jpg";
  write_file(existing, "");
  const Toolchain toolchain = fake_ffmpeg(dir, kWriteOutput);

  // A missing input is reported first, before the output check and before looking for FFmpeg.
  EXPECT_EQ(display(grab_video_frame(Toolchain{}, clip, existing, 1, 0)), "file not found: " + clip.string());
  // Only a regular file is handed to FFmpeg: a folder (or a FIFO) is not a video.
  const fs::path folder = dir.path() / "folder.mp4";
  // The folder keeps the .mp4 name, so only the file-type check can reject it.
  fs::create_directory(folder);
  EXPECT_EQ(display(grab_video_frame(toolchain, folder, dir.path() / "f.jpg", 1, 0)),
            "file not found: " + folder.string());
  write_file(clip, "video");
  // The output check runs before FFmpeg is looked for, and the existing file stays empty.
  EXPECT_EQ(display(grab_video_frame(toolchain, clip, existing, 1, 0)),
            "file not found: overwrite_forbidden");
  EXPECT_EQ(read_file(existing), "");
  // No "argv" file proves the fake never ran during any of the refusals above.
  EXPECT_FALSE(fs::exists(dir.path() / "argv"));
  // A default Toolchain has no FFmpeg, and that is reported only once the input and output checks
  // pass.
  EXPECT_EQ(display(grab_video_frame(Toolchain{}, clip, dir.path() / "new.jpg", 1, 0)),
            "ffmpeg was not found on this system");
}

TEST(GrabVideoFrame, AFailedRunLeavesNoFile) {
  TempDir dir;
  const fs::path clip = dir.path() / "clip.mp4";
  write_file(clip, "video");
  struct Case {
    const char* name;
    std::string body;
    std::chrono::nanoseconds limit;
    const char* error;  // the runner words its own time-out
  };
  // The first case writes its output and then sleeps past the 300 ms limit, so the file must be
  // removed after the kill.
  for (const Case& c :
       {Case{"killed at the limit", std::string(kWriteOutput) + "; sleep 30", 300ms, nullptr},
        Case{"exit status", std::string(kWriteOutput) + "; exit 3", 20s,
             "ffmpeg failed with status exit code 3"},
        Case{"no output", "exit 0", 20s, "ffmpeg failed with status failed to produce output file"}}) {
    const fs::path output = dir.path() / (std::string(c.name) + ".jpg");
    const auto result = grab_video_frame(fake_ffmpeg(dir, c.body, c.limit), clip, output, 1, 0);
    ASSERT_FALSE(result) << c.name;
    EXPECT_FALSE(fs::exists(output)) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(result.error().display(), c.error);
    }
  }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // The old value is copied into an optional before setenv, because the pointer from getenv may
    // not stay valid once the variable changes.
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Restoring in reverse order means a name set twice ends with the value it had before the
    // first set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  // Only the name pointer is kept, so each name must outlive the ScopedEnv; the calls here pass
  // string literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Makes a 160x120, 10 fps test-pattern clip with the real FFmpeg. Any failure is only recorded,
// and the path is returned anyway, so the calling test goes on and fails at its own checks.
fs::path make_clip(const TempDir& dir, std::string_view name, std::string_view seconds) {
  const fs::path clip = dir.path() / name;
  const Toolchain toolchain = resolve_tool();
  EXPECT_TRUE(toolchain.ffmpeg) << "FFmpeg is installed by scripts/setup";
  if (!toolchain.ffmpeg) return clip;
  const auto made = run_tool(
      *toolchain.ffmpeg,
      {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=" + std::string(seconds),
       "-pix_fmt", "yuv420p", clip.string()},
      "ffmpeg", 60s);
  EXPECT_TRUE(made) << (made ? "" : made.error().display());
  return clip;
}

class VideoPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch folders go to this test's own temporary folder, where leftovers can be seen.
    fs::create_directory(dir_.path() / "tmp");
    // Set before each test, so every scratch folder the preview code makes lands under dir_/tmp.
    env_.set("TMPDIR", (dir_.path() / "tmp").string());
  }
  PreviewResult grid(const fs::path& clip) {
    return get_preview(root(), key_, clip, core::AssetKind::Video, PreviewSize::Grid, std::nullopt);
  }
  fs::path root() const { return dir_.path() / "previews"; }
  bool scratch_left() const { return !fs::is_empty(dir_.path() / "tmp"); }
  // Reads the miss record that get_preview caches for the Grid size of this key.
  std::string miss() const { return read_file(*preview_cache_path(root(), key_, PreviewSize::Grid, "miss")); }

  TempDir dir_;
  ScopedEnv env_;
  std::string key_ = "feedface00112233";
};

TEST_F(VideoPreview, AFrameAtOneSecond) {
  const fs::path clip = make_clip(dir_, "three seconds.mp4", "3");
  const PreviewResult result = grid(clip);
  ASSERT_TRUE(result.is_ready());
  // These sizes match the testsrc size that make_clip asks for.
  EXPECT_EQ(result.image().width, 160u);
  EXPECT_EQ(result.image().height, 120u);
  EXPECT_EQ(result.image().source, PreviewSource::Decoded);
  EXPECT_FALSE(scratch_left());
}

TEST_F(VideoPreview, NoFrameIsRemembered) {
  // At half a second the clip ends before the one-second frame, so no frame comes out.
  const fs::path clip = make_clip(dir_, "short.mp4", "0.5");
  EXPECT_EQ(grid(clip), PreviewResult::unavailable(PreviewUnavailable::NotAStill));
  EXPECT_EQ(miss(), "NOT_A_STILL");
  EXPECT_FALSE(scratch_left());
}

TEST_F(VideoPreview, WithoutFFmpegIsRememberedToo) {
  const fs::path clip = make_clip(dir_, "clip.mp4", "3");
  fs::create_directory(dir_.path() / "empty-bin");
  // With the override removed and PATH pointing at an empty folder, FFmpeg cannot be found. The
  // clip was made before this, and the result is still recorded as NOT_A_STILL.
  env_.set("LUMIVANE_FFMPEG_PATH", std::nullopt);
  env_.set("PATH", (dir_.path() / "empty-bin").string());
  EXPECT_EQ(grid(clip), PreviewResult::unavailable(PreviewUnavailable::NotAStill));
  EXPECT_EQ(miss(), "NOT_A_STILL");
  EXPECT_FALSE(scratch_left());
}

}  // namespace
}  // namespace lumivane::media
