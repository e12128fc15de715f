/*
 * Runs smartcut_scenes end to end on small recordings that FFmpeg's lavfi sources generate once
 * per suite: a 54-second clip built from four stretches, a five-second clip with no sound, an
 * audio-only file and a cut-short copy of the first clip. The fixture resolves the toolchain from
 * the environment and builds the shared files in SetUpTestSuite. When ffmpeg or ffprobe is absent,
 * SetUp skips every test. Each test gets its own work folder, cancel source and progress counter,
 * and analyse() passes all three on.
 */
#include "lumivane/media/smartcut.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/generated_media.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;

// Flashes between flat grey and noise every two seconds, so the key frames one second apart see strong
// changes; ends on flat grey so the next stretch starts with a clear cut.
constexpr std::string_view kMoving =
    "nullsrc=s=160x120:r=10,geq=lum='if(mod(floor(T/2)\\,2)\\,random(1)*255\\,200)':cb=128:cr=128";

// Recordings made by FFmpeg's own generators, one key frame a second.
class SmartcutScenes : public ::testing::Test {
 protected:
  // Runs once for the suite. When either tool is missing it returns before dir_ exists, and SetUp
  // skips every test on that null; toolchain_ is created in both cases, so the teardown always has
  // something to delete.
  static void SetUpTestSuite() {
    toolchain_ = new Toolchain(resolve_tool());
    if (!toolchain_->ffmpeg || !toolchain_->ffprobe) return;
    dir_ = new TempDir();
    // make_media returns an empty string on success, so any text it returns fails the assertion.
    // An ASSERT inside a lambda only leaves the lambda, so one failed build does not stop the
    // next. At 10 fps, -g 10 gives one key frame a second.
    const auto make = [](const std::string& args, const std::string& name) {
      ASSERT_EQ(test_support::make_media(*toolchain_->ffmpeg,
                                         args + " -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p",
                                         dir_->path() / name),
                "");
    };
    // Copied into a std::string so it can be joined with + into the FFmpeg argument text.
    const std::string moving(kMoving);
    // 0-14 s moving with loud sound, 14-22 s black with a tone, 22-42 s still bars in silence, 42-54 s moving
    // with soft sound.
    make("-f lavfi -i \"" + moving +
             ",trim=duration=14\" -f lavfi -i anoisesrc=a=0.5:d=14:r=16000 "
             "-f lavfi -i color=black:s=160x120:r=10:d=8 -f lavfi -i sine=f=440:d=8:r=16000 "
             "-f lavfi -i smptebars=s=160x120:r=10:d=20 -f lavfi -i anullsrc=r=16000:cl=mono:d=20 "
             "-f lavfi -i \"" +
             moving +
             ",trim=duration=12,setpts=PTS-STARTPTS\" "
             "-f lavfi -i anoisesrc=a=0.05:d=12:r=16000 "
             "-filter_complex \"[0:v]format=yuv420p[v0];[2:v]format=yuv420p[v1];[4:v]format=yuv420p[v2];"
             "[6:v]format=yuv420p[v3];[v0][1:a][v1][3:a][v2][5:a][v3][7:a]concat=n=4:v=1:a=1[v][a]\" "
             "-map \"[v]\" -map \"[a]\" -c:a aac",
         "party.mp4");
    // Five seconds of the changing picture with no audio input, used where the report must show
    // has_audio false.
    make("-f lavfi -i \"" + moving + ",trim=duration=5\"", "silent.MP4");
    // Sound only (-vn), so the analysis has no picture to read and must refuse it.
    make("-f lavfi -i sine=d=6 -vn -c:a aac", "tone.m4a");
    // Only the first third of party.mp4 is kept, and the analysis is expected to refuse this copy
    // as unreadable.
    const std::string whole = test_support::read_file(dir_->path() / "party.mp4");
    test_support::write_file(dir_->path() / "damaged.mp4", whole.substr(0, whole.size() / 3));
  }
  // Deleting a null pointer does nothing, so this also works when setup stopped before dir_ was
  // made; resetting both pointers keeps SetUp's null check correct if the suite runs again.
  static void TearDownTestSuite() {
    delete dir_;
    delete toolchain_;
    dir_ = nullptr;
    toolchain_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "FFmpeg is not installed";
  }

  // Passes the named file from the shared folder to smartcut_scenes, with this test's own smartcut
  // work folder, cancel token and progress counter. The toolchain can be swapped for one without
  // ffmpeg.
  tl::expected<SmartCutReport, core::IpcError> analyse(const std::string& name, std::uint32_t target_seconds,
                                                       const Toolchain& toolchain = *toolchain_) {
    return smartcut_scenes(toolchain,
                           SmartcutRequest{dir_->path() / name, work_.path() / "smartcut", target_seconds},
                           core::CancelToken(source_), permille_);
  }

  static Toolchain* toolchain_;
  static TempDir* dir_;
  TempDir work_;
  // Nothing cancels it here; the token only wraps it so the call has one.
  std::shared_ptr<core::CancelSource> source_ = std::make_shared<core::CancelSource>();
  // Progress in thousandths, written by the analysis and read by the polling thread, so it must be
  // atomic.
  std::atomic<std::uint32_t> permille_{0};
};
Toolchain* SmartcutScenes::toolchain_ = nullptr;
TempDir* SmartcutScenes::dir_ = nullptr;

// Gives the error message, or "success", so a result can go into an assertion message or be
// compared with an expected refusal text.
std::string failure(const tl::expected<SmartCutReport, core::IpcError>& result) {
  return result ? "success" : result.error().message;
}

// Scene ranges are half-open, so a time on a boundary belongs to the later scene; the result is
// null when no scene holds ms.
const SmartScene* scene_at(const SmartCutReport& report, std::uint64_t ms) {
  for (const auto& scene : report.scenes) {
    if (scene.start_ms <= ms && ms < scene.end_ms) return &scene;
  }
  return nullptr;
}

TEST_F(SmartcutScenes, DarkAndStillSilentStretchesAreDroppedAndTheKeptLengthFitsTheTarget) {
  // Progress as the page would poll it, with whether the sound pass had started.
  std::atomic<bool> done{false};
  std::vector<std::pair<std::uint32_t, bool>> seen;
  // Samples progress every 2 ms while the analysis runs on the test thread; once audio.txt exists,
  // the sound pass has begun.
  std::thread poller([&] {
    while (!done) {
      const bool sound_started = fs::exists(work_.path() / "smartcut" / "audio.txt");
      seen.emplace_back(permille_.load(), sound_started);
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto report = analyse("party.mp4", 20);
  // done is set before join so the poller's loop ends. seen is read only after join, so it needs
  // no lock.
  done = true;
  poller.join();
  ASSERT_TRUE(report) << failure(report);

  EXPECT_EQ(report->path, (dir_->path() / "party.mp4").string());
  EXPECT_EQ(report->file_name, "party.mp4");
  // The encoded length may differ a little from the 54 s that were generated.
  EXPECT_NEAR(static_cast<double>(report->duration_ms), 54'000, 200);
  EXPECT_EQ(report->target_ms, 20'000u);
  EXPECT_EQ(report->width, 160u);
  EXPECT_EQ(report->height, 120u);
  EXPECT_EQ(report->fps, 10u);
  EXPECT_TRUE(report->has_audio);

  ASSERT_FALSE(report->scenes.empty());
  std::uint64_t covered = 0;
  std::uint64_t kept = 0;
  // The scenes must tile the whole clip: numbered from 1, each starting where the one before
  // ended, none empty, and the last ending at the duration.
  for (std::size_t i = 0; i < report->scenes.size(); ++i) {
    const auto& scene = report->scenes[i];
    EXPECT_EQ(scene.index, i + 1);
    EXPECT_EQ(scene.start_ms, covered);
    EXPECT_GT(scene.end_ms, scene.start_ms);
    covered = scene.end_ms;
    if (scene.kept) kept += scene.end_ms - scene.start_ms;
  }
  EXPECT_EQ(covered, report->duration_ms);
  EXPECT_GT(kept, 0u);
  // The kept length may pass the target by at most a twenty-fifth: 20 000 + 800 = 20 800 ms.
  EXPECT_LE(kept, 20'000u + 20'000u / 25);

  // 18 s lies in the black stretch (14-22 s), 32 s in the silent bars (22-42 s) and 3 s in the
  // loud, changing opening.
  const SmartScene* dark = scene_at(*report, 18'000);
  ASSERT_NE(dark, nullptr);
  EXPECT_EQ(dark->reason, "Imagen muy oscura");
  EXPECT_FALSE(dark->kept);
  const SmartScene* still = scene_at(*report, 32'000);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->reason, "Silencio y sin movimiento");
  EXPECT_FALSE(still->kept);
  const SmartScene* loud = scene_at(*report, 3'000);
  ASSERT_NE(loud, nullptr);
  EXPECT_TRUE(loud->kept);

  // Never falling, never above 700 before the sound pass, 1000 at the end.
  ASSERT_FALSE(seen.empty());
  // Each sample must be at least the one before it, so progress never goes down.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first) << i;
  for (const auto& [value, sound_started] : seen) {
    if (!sound_started) {
      EXPECT_LE(value, 700u);
    }
  }
  EXPECT_EQ(permille_.load(), 1000u);
  // The analysis leaves its scene and sound output files in the work folder.
  EXPECT_TRUE(fs::exists(work_.path() / "smartcut" / "scene.txt"));
  EXPECT_TRUE(fs::exists(work_.path() / "smartcut" / "audio.txt"));
}

// With target 0 the report gives 5000 ms, the clip's full length.
TEST_F(SmartcutScenes, WithoutSoundThereIsNoSoundPassAndFiveSecondsAreEnough) {
  // A file left by an earlier analysis is not read as this one's sound.
  fs::create_directories(work_.path() / "smartcut");
  // An RMS of -3 dB would read as loud sound; the test later expects this file to be gone, because
  // a clip without sound must not use it.
  test_support::write_file(work_.path() / "smartcut" / "audio.txt",
                           "frame:0 pts_time:0\nlavfi.astats.Overall.RMS_level=-3\n");
  const auto report = analyse("silent.MP4", 0);
  ASSERT_TRUE(report) << failure(report);
  EXPECT_FALSE(report->has_audio);
  EXPECT_EQ(report->duration_ms, 5000u);
  EXPECT_EQ(report->target_ms, 5000u);
  EXPECT_FALSE(fs::exists(work_.path() / "smartcut" / "audio.txt"));
  EXPECT_TRUE(fs::exists(work_.path() / "smartcut" / "scene.txt"));
  EXPECT_EQ(permille_.load(), 1000u);
}

TEST_F(SmartcutScenes, RefusalsNameWhatIsWrong) {
  // Each refusal returns its own message, so the user sees the cause.
  EXPECT_EQ(failure(analyse("tone.m4a", 60)), "Ese archivo no tiene imagen.");
  EXPECT_EQ(failure(analyse("damaged.mp4", 60)), "No pude leer ese video.");
  // A copy of the resolved toolchain with only ffmpeg cleared, so ffprobe is still there.
  Toolchain without_ffmpeg = *toolchain_;
  without_ffmpeg.ffmpeg.reset();
  EXPECT_EQ(failure(analyse("party.mp4", 60, without_ffmpeg)), "FFmpeg no está instalado.");

  // The work folder's place is taken by a file.
  test_support::write_file(work_.path() / "smartcut", "");
  // The work path exists as a plain file, so the folder cannot be created.
  EXPECT_EQ(failure(analyse("silent.MP4", 60)), "No se pudo preparar el análisis.");

  // A file with no picture is reported as InvalidInput rather than as a toolchain fault.
  const auto refused = analyse("tone.m4a", 60);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, core::IpcErrorCode::InvalidInput);
}

// Only the last extension counts, in any case. A name that is only an extension, a trailing dot,
// an extension on a folder in the path, and audio or camera-raw extensions are all rejected.
TEST(SmartcutFiles, VideoExtensionsInAnyCase) {
  for (const char* name : {"a.mp4", "b.MP4", "c.mov", "d.mkv", "e.avi", "f.m4v", "g.MTS", "h.m2ts", "i.webm",
                           "j.mxf", "k.mpg", "l.mpeg", "m.wmv", "n.3gp", "/x.y/o.Mp4"}) {
    EXPECT_TRUE(smartcut_accepts_extension(name)) << name;
  }
  for (const char* name :
       {"a.txt", "b.braw", "c.r3d", "mp4", ".mp4", "d.mp4.txt", "e.", "/x.mp4/f", "g.m4a"}) {
    EXPECT_FALSE(smartcut_accepts_extension(name)) << name;
  }
}

}  // namespace
}  // namespace lumivane::media
