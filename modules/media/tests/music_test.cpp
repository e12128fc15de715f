/*
 * Tests music style names, the FFmpeg filter graph built for each style and length, and the runs
 * that synthesize a WAV file. MusicRun writes a shell script named ffmpeg that appends a line to
 * "runs" each time it starts and then runs a given body. This lets tests count invocations and
 * list which files remain in the music folder. generate_music is shown writing through a
 * ".part.wav" name and renaming on success, and concurrent obtain_music calls for one file lead to
 * a single run. The last test uses /usr/bin/ffmpeg and reads the result's format back with
 * run_tool and ffprobe.
 */
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/media/music.h"
#include "lumivane/media/tool_runner.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_executable;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Style names match only in exact lower case. The file name joins the style, "v2" and the length
// in seconds.
TEST(Music, StylesByExactName) {
  EXPECT_EQ(music_style_from_name("ambient"), MusicStyle::Ambient);
  EXPECT_EQ(music_style_from_name("pulso"), MusicStyle::Pulso);
  EXPECT_EQ(music_style_from_name("brillante"), MusicStyle::Brillante);
  EXPECT_EQ(music_style_from_name("Pulso"), std::nullopt);
  EXPECT_EQ(music_style_from_name(""), std::nullopt);
  EXPECT_EQ(music_file_name(MusicStyle::Pulso, 80), "pulso-v2-80s.wav");
}

TEST(Music, GraphLayersAndTimings) {
  const std::string ambient = music_graph(MusicStyle::Ambient, 80);
  EXPECT_THAT(ambient, HasSubstr("[pad][arp]amix=inputs=2:"));
  // The fade-out starts 3 s before the end, so an 80 s graph fades from st=77 and a 10 s one from
  // st=7.
  EXPECT_THAT(ambient, HasSubstr("afade=t=out:st=77:d=3[out]"));
  EXPECT_THAT(ambient, Not(HasSubstr("[kick]")));
  // 72 bpm: a chord segment of 7.067 s fading out from 6.667 s.
  EXPECT_THAT(ambient, HasSubstr("sine=f=110:sample_rate=48000:duration=7.067,volume=0.34[c0v0];"));
  EXPECT_THAT(ambient, HasSubstr("sine=f=261.63:sample_rate=48000:duration=7.067,volume=0.2[c0v2];"));
  EXPECT_THAT(ambient,
              HasSubstr("[c0v0][c0v1][c0v2][c0v3]amix=inputs=4:normalize=0,afade=t=in:d=0.35,"
                        "afade=t=out:st=6.667:d=0.4,atrim=duration=7.067,asetpts=PTS-STARTPTS[c0];"));
  // The pad layer is trimmed to the requested length, so the mix is exactly that long.
  EXPECT_THAT(ambient, HasSubstr("atrim=duration=80,asetpts=PTS-STARTPTS[pad]"));

  const std::string pulso = music_graph(MusicStyle::Pulso, 120);
  // Layer count grows with the style: Ambient mixes pad and arp, Pulso adds kick, and Brillante
  // adds kick and hat.
  EXPECT_THAT(pulso, HasSubstr("[pad][arp][kick]amix=inputs=3:"));
  EXPECT_THAT(pulso, HasSubstr("mod(t,0.60000)"));
  EXPECT_THAT(pulso, HasSubstr("floor(t/0.30000)"));
  // The arp pitch stores its step, floor(t/0.3) mod 4, in variable 1 with st and reads it back
  // with ld. Steps 0 to 2 pick three notes, and step 3 returns to 440.
  EXPECT_THAT(pulso, HasSubstr("if(eq(st(1,mod(floor(t/0.30000),4)),0),440.00,if(eq(ld(1),1),523.26,"
                               "if(eq(ld(1),2),659.26,440.00)))"));

  const std::string brillante = music_graph(MusicStyle::Brillante, 10);
  EXPECT_THAT(brillante, HasSubstr("[pad][arp][kick][hat]amix=inputs=4:"));
  EXPECT_THAT(brillante, HasSubstr("highpass=f=6000[hat]"));
  EXPECT_THAT(brillante, HasSubstr("sine=f=130.81:"));  // the cycle starts on C
  EXPECT_THAT(brillante, EndsWith("afade=t=out:st=7:d=3[out]"));
}

class MusicRun : public ::testing::Test {
 protected:
  // Every call rewrites the same ffmpeg path, so a later fake replaces the script while the runs
  // file keeps counting across both.
  std::filesystem::path fake(const std::string& body) {
    const auto path = dir_.path() / "ffmpeg";
    write_executable(path, "#!/bin/sh\necho run >> '" + (dir_.path() / "runs").string() + "'\n" + body);
    return path;
  }
  int runs() {
    const std::string log = read_file(dir_.path() / "runs");
    // One line is appended per start, so the newline count is the number of runs.
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // directory_iterator throws if the music folder is absent, so tests call output() first, and
    // that call creates it.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "music")) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::filesystem::path output() {
    std::filesystem::create_directories(dir_.path() / "music");
    return dir_.path() / "music" / "pulso-v2-30s.wav";
  }

  TempDir dir_;
};

// The output path is the last argument; the script writes there as FFmpeg would.
constexpr const char* kWrites = "for last; do :; done\nprintf 'RIFF' > \"$last\"\n";

TEST_F(MusicRun, SamplesGoToAPartFileRenamedOnSuccess) {
  // The script succeeds only when asked to write a .part.wav name, and exits 3 otherwise. The
  // single final name in the folder, holding "RIFF", shows generate_music wrote the part file and
  // then renamed it.
  const auto ffmpeg = fake(std::string(kWrites) + "case \"$last\" in *.part.wav) exit 0;; esac\nexit 3\n");
  EXPECT_TRUE(generate_music(ffmpeg, MusicStyle::Pulso, 30, output()));
  EXPECT_EQ(names(), (std::vector<std::string>{"pulso-v2-30s.wav"}));
  EXPECT_EQ(read_file(output()), "RIFF");
}

TEST_F(MusicRun, AKilledSynthesisLeavesNothingUnderEitherName) {
  // The shell kills itself with SIGKILL after writing. This death by signal must count as failure,
  // and no part or final file may remain.
  const auto ffmpeg = fake(std::string(kWrites) + "kill -9 $$\n");
  EXPECT_FALSE(generate_music(ffmpeg, MusicStyle::Pulso, 30, output()));
  EXPECT_TRUE(names().empty());
  // The next request tries again.
  const auto good = fake(kWrites);
  // Nothing was left to reuse, so obtain_music runs the new script. The count of 2 covers both
  // scripts.
  EXPECT_TRUE(obtain_music(good, MusicStyle::Pulso, 30, output()));
  EXPECT_EQ(runs(), 2);
}

TEST_F(MusicRun, OneSynthesisPerFileHoweverManyAskAtOnce) {
  // The 0.3 s sleep keeps the first run busy while the other threads ask for the same file. All
  // four report success, but the script starts once.
  const auto ffmpeg = fake(std::string("sleep 0.3\n") + kWrites);
  std::vector<std::thread> callers;
  std::atomic<int> made{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      if (obtain_music(ffmpeg, MusicStyle::Pulso, 30, output())) ++made;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(made.load(), 4);
  EXPECT_EQ(runs(), 1);
}

TEST_F(MusicRun, RealFfmpegWritesSixteenBitStereoAtFortyEightKilohertz) {
  if (!std::filesystem::exists("/usr/bin/ffmpeg") || !std::filesystem::exists("/usr/bin/ffprobe")) {
    GTEST_SKIP() << "FFmpeg is not installed";
  }
  const auto out = dir_.path() / "music" / "brillante-v2-10s.wav";
  std::filesystem::create_directories(out.parent_path());
  ASSERT_TRUE(generate_music("/usr/bin/ffmpeg", MusicStyle::Brillante, 10, out));
  // The arguments are program, argument list, the name used in messages, and the timeout.
  auto probe =
      run_tool("/usr/bin/ffprobe",
               {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format=duration",
                "-of", "default=nw=1", out.string()},
               "ffprobe", std::chrono::seconds(30));
  ASSERT_TRUE(probe.has_value());
  EXPECT_THAT(probe->stdout, HasSubstr("codec_name=pcm_s16le"));
  EXPECT_THAT(probe->stdout, HasSubstr("sample_rate=48000"));
  EXPECT_THAT(probe->stdout, HasSubstr("channels=2"));
  // A duration of exactly 10.000000 shows that the generated audio matches the requested 10 s.
  EXPECT_THAT(probe->stdout, HasSubstr("duration=10.000000"));
}

}  // namespace
}  // namespace lumivane::media
