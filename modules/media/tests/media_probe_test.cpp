/*
 * Checks how FFprobe output becomes MediaMetadata, from single frame-rate strings up to whole runs
 * of inspect_media and probe_media. Report cases reduce each result to one string with outcome():
 * either the metadata's JSON dump or "error: " plus the message, so a single expectation covers
 * both paths. FakeProbe places an executable script where the toolchain looks for ffprobe. The
 * script first saves its argument list to an "args" file and then runs a given body, so tests can
 * check the command line and how output size, exit status and hangs turn into MediaError text.
 * RealMedia generates its sample files once per suite and skips its tests when ffmpeg or ffprobe
 * is not found.
 */
#include "lumivane/media/media_probe.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/generated_media.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using core::MediaMetadata;
using test_support::LogCapture;
using test_support::TempDir;
using test_support::write_executable;
using test_support::write_file;

// A rate is accepted only as exactly one numerator/denominator pair, and blanks around the parts
// are allowed. It is refused when either part is zero, when there is a bare number or a
// non-numeric part, when there is no text, when there are three parts, and when the quotient
// overflows a double (1e308 / 1e-308 exceeds the double range).
TEST(ParseRate, ReadsFractionsAndRefusesUnknownRates) {
  const struct {
    std::optional<std::string> text;
    std::optional<double> rate;
  } cases[] = {{"25/1", 25.0},
               {"30000/1001", 30000.0 / 1001.0},
               {" 24000 / 1001 ", 24000.0 / 1001.0},
               {"0/0", std::nullopt},
               {"0/1", std::nullopt},
               {"25/0", std::nullopt},
               {"25", std::nullopt},
               {"a/1", std::nullopt},
               {std::nullopt, std::nullopt},
               {"1e308/1e-308", std::nullopt},
               {"12.5/2/1", std::nullopt}};
  // The case text is streamed so that a failure names its case; "(none)" labels the case with no
  // text.
  for (const auto& c : cases) EXPECT_EQ(parse_rate(c.text), c.rate) << c.text.value_or("(none)");
}

// name is passed to gtest as the parameter name by the lambda at the end of the instantiation, so
// it must stay a valid test-name identifier.
struct ReportCase {
  std::string name;
  std::string report;
  std::string expected;  // the metadata's JSON, or "error: <fragment>"
};

// A success is rendered with media_metadata_to_json(...).dump(), so the expected strings depend on
// that function's key order and number formatting.
std::string outcome(const tl::expected<MediaMetadata, std::string>& read) {
  return read ? core::media_metadata_to_json(*read).dump() : "error: " + read.error();
}

class ProbeReport : public ::testing::TestWithParam<ReportCase> {};

// For error cases, only the "error: " prefix and the fragment after it are required. substr(7)
// skips the seven-character prefix, so the real message may carry more detail around the fragment.
TEST_P(ProbeReport, MapsFfprobeJson) {
  const std::string got = outcome(read_probe_report(GetParam().report));
  if (GetParam().expected.starts_with("error: ")) {
    EXPECT_THAT(got, ::testing::StartsWith("error: "));
    EXPECT_THAT(got, ::testing::HasSubstr(GetParam().expected.substr(7)));
  } else {
    EXPECT_EQ(got, GetParam().expected);
  }
}

// The cases cover several rules. An avg_frame_rate of 0/0 falls back to r_frame_rate, giving
// 24000/1001 = 23.976023976023978. codec_type is matched case-sensitively, so "Video" is neither
// the video nor counted. Only the first video stream fills "video", and every audio stream is
// counted. A duration of -1, -0, inf, " 3.5" or "N/A" becomes null, but a numeric duration is an
// error. A top-level array is read as [streams, format] with at most two items. A duplicate key is
// an error in a stream or at the top, but not inside tags.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProbeReport,
    ::testing::Values(
        ReportCase{
            "falls_back_to_r_frame_rate",
            R"({"streams":[{"codec_type":"video","codec_name":"h264","width":1920,"height":1080,
                       "avg_frame_rate":"0/0","r_frame_rate":"25/1","pix_fmt":"yuv420p"}],
                       "format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"12.500000"}})",
            R"({"container":"mov,mp4,m4a,3gp,3g2,mj2","durationSeconds":12.5,"video":{"codec":"h264","width":1920,"height":1080,"frameRate":25.0,"pixelFormat":"yuv420p"},"audioStreamCount":0})"},
        ReportCase{
            "both_rates_unknown_and_no_sizes",
            R"({"streams":[{"codec_type":"video","avg_frame_rate":"0/0"}]})",
            R"({"container":null,"durationSeconds":null,"video":{"codec":null,"width":0,"height":0,"frameRate":null,"pixelFormat":null},"audioStreamCount":0})"},
        ReportCase{
            "first_video_counts_audio_counted_capital_video_ignored",
            R"({"streams":[{"codec_type":"Video","codec_name":"x"},{"codec_type":"audio"},
                       {"codec_type":"video","codec_name":"vp9","avg_frame_rate":"24000/1001","r_frame_rate":"25/1"},
                       {"codec_type":"video","codec_name":"h264"},{"codec_type":"audio","tags":{"a":1,"a":2}}],
                       "format":{"format_name":"matroska,webm","duration":"N/A"}})",
            R"({"container":"matroska,webm","durationSeconds":null,"video":{"codec":"vp9","width":0,"height":0,"frameRate":23.976023976023978,"pixelFormat":null},"audioStreamCount":2})"},
        ReportCase{"negative_duration", R"({"format":{"duration":"-1"}})",
                   R"({"container":null,"durationSeconds":null,"video":null,"audioStreamCount":0})"},
        ReportCase{"infinite_duration", R"({"format":{"duration":"inf"},"streams":[]})",
                   R"({"container":null,"durationSeconds":null,"video":null,"audioStreamCount":0})"},
        ReportCase{"negative_zero_and_padded_durations", R"({"format":{"duration":"-0","format_name":null}})",
                   R"({"container":null,"durationSeconds":null,"video":null,"audioStreamCount":0})"},
        ReportCase{"padded_duration_is_not_trimmed", R"({"format":{"duration":" 3.5"}})",
                   R"({"container":null,"durationSeconds":null,"video":null,"audioStreamCount":0})"},
        ReportCase{"array_top_level",
                   R"(  [[{"codec_type":"audio"}], {"format_name":"mp3","duration":"3"}]  )",
                   R"({"container":"mp3","durationSeconds":3.0,"video":null,"audioStreamCount":1})"},
        ReportCase{"empty_object", "{}",
                   R"({"container":null,"durationSeconds":null,"video":null,"audioStreamCount":0})"},
        ReportCase{"duplicate_stream_key", R"({"streams":[{"codec_type":"video","codec_type":"audio"}]})",
                   "error: duplicate field `codec_type`"},
        ReportCase{"duplicate_top_key", R"({"format":null,"format":null})",
                   "error: duplicate field `format`"},
        ReportCase{"width_as_text", R"({"streams":[{"width":"1920"}]})", "error: width"},
        ReportCase{"negative_width", R"({"streams":[{"width":-1}]})", "error: width"},
        ReportCase{"duration_as_number", R"({"format":{"duration":12.5}})", "error: duration"},
        ReportCase{"array_too_long", R"([[],null,1])", "error: invalid length"},
        ReportCase{"not_json", "ffprobe version 5.1", "error: parse error"}),
    [](const auto& info) { return info.param.name; });

// A stand-in for FFprobe that prints the file beside it and records its arguments.
struct FakeProbe {
  // Holds the script, the args file it writes, and clip.mp4, all in one temporary folder per
  // FakeProbe.
  TempDir dir;
  // Only ffprobe is set here. The timeout is whatever Toolchain defaults to unless a test changes
  // it, as the hang test does.
  Toolchain toolchain;

  // The script begins by running printf '%s\n' "$@" into the args file, which writes every
  // argument on its own line. It then runs body, whose output and exit status are what
  // inspect_media sees.
  explicit FakeProbe(std::string_view body) {
    toolchain.ffprobe = dir.path() / "ffprobe";
    write_executable(*toolchain.ffprobe, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                             (dir.path() / "args").string() + "'\n" + std::string(body) +
                                             "\n");
    // The script never reads the clip. It exists only because inspect_media refuses anything that
    // is not a regular file.
    write_file(dir.path() / "clip.mp4", "not really a clip");
  }
  fs::path clip() const { return dir.path() / "clip.mp4"; }
  // The args file appears only if the script actually started, which the regular-file test relies
  // on.
  std::string args() const { return test_support::read_file(dir.path() / "args"); }
};

// Turns a result into "success" or the MediaError's display text. Tests compare that text
// directly, and it also explains a failed ASSERT.
std::string failure_of(const tl::expected<MediaMetadata, MediaError>& probed) {
  return probed ? "success" : probed.error().display();
}

TEST(InspectMedia, RunsFfprobeWithItsArgumentsAndRejectsTruncatedOrUnreadableReports) {
  FakeProbe probe(R"(echo '{"format":{"format_name":"mov","duration":"2"}}')");
  const auto probed = inspect_media(probe.toolchain, probe.clip());
  ASSERT_TRUE(probed) << failure_of(probed);
  EXPECT_EQ(probed->container, "mov");
  // Each argument is followed by a newline from the script's printf. This pins both the flags and
  // their order, with -i immediately before the clip path.
  EXPECT_EQ(probe.args(), "-v\nerror\n-print_format\njson\n-show_format\n-show_streams\n-i\n" +
                              probe.clip().string() + "\n");

  // The script prints a valid JSON object padded with 70000 'x' characters. The run is reported
  // with status "ffprobe_truncation" rather than as a parse error, so oversized output is cut off
  // before parsing.
  FakeProbe big(R"(printf '{"format":{},"pad":"'; head -c 70000 /dev/zero | tr '\0' x; printf '"}')");
  EXPECT_EQ(failure_of(inspect_media(big.toolchain, big.clip())),
            "ffprobe failed with status ffprobe_truncation");

  // A "streams" object where an array is expected is valid JSON of the wrong shape, and it
  // surfaces as a parse failure of the ffprobe output.
  FakeProbe garbage("echo '{\"streams\":{}}'");
  EXPECT_THAT(failure_of(inspect_media(garbage.toolchain, garbage.clip())),
              ::testing::StartsWith("could not parse ffprobe output: "));

  // A nonzero exit with no output is reported by its exit code.
  FakeProbe failing("exit 1");
  EXPECT_EQ(failure_of(inspect_media(failing.toolchain, failing.clip())),
            "ffprobe failed with status exit code 1");
}

TEST(InspectMedia, OnlyARegularFileIsProbed) {
  FakeProbe probe("echo '{}'");
  const fs::path fifo = probe.dir.path() / "pipe.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A directory, a FIFO and a missing path are all reported the same way, as "file not found" with
  // the path.
  for (const fs::path& path : {probe.dir.path(), fifo, probe.dir.path() / "gone.mp4"}) {
    const auto probed = inspect_media(probe.toolchain, path);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().display(), "file not found: " + path.string());
  }
  // The absence of the args file shows the script never ran for any of the three paths, so the
  // check happens before ffprobe is started.
  EXPECT_FALSE(fs::exists(probe.dir.path() / "args"));  // never started

  LogCapture log("lumivane_media=error");
  // probe_media maps media failures to IPC command errors. A path that is not a file maps to
  // InvalidInput, and an empty Toolchain with no ffprobe maps to MediaToolchain.
  EXPECT_EQ(probe_media(probe.toolchain, fifo).error(),
            core::command_error_default(core::IpcErrorCode::InvalidInput));
  EXPECT_EQ(probe_media(Toolchain{}, probe.clip()).error(),
            core::command_error_default(core::IpcErrorCode::MediaToolchain));
  // Both failures log the general line, but only the missing-tool failure logs the not-found line.
  EXPECT_EQ(log.matching("media toolchain operation failed").size(), 2u);
  EXPECT_EQ(log.matching("ffprobe was not found on this system").size(), 1u);
}

TEST(InspectMedia, AHungFfprobeIsKilledAtTheLimit) {
  FakeProbe probe("sleep 30");
  // The limit is 1200 ms while the script sleeps 30 s, so the test can finish only if the process
  // is killed. The message shows whole seconds, so 1200 ms appears as "1s".
  probe.toolchain.timeout = std::chrono::milliseconds(1200);
  EXPECT_EQ(failure_of(inspect_media(probe.toolchain, probe.clip())),
            "ffprobe failed with status timed out after 1s");
}

// Real files made by FFmpeg's own generators.
class RealMedia : public ::testing::Test {
 protected:
  // The Toolchain and TempDir are statics, so FFmpeg generates the files once for all tests.
  // Returning early leaves dir_ null, which SetUp treats as the signal to skip.
  static void SetUpTestSuite() {
    toolchain_ = new Toolchain(resolve_tool());
    if (!toolchain_->ffmpeg || !toolchain_->ffprobe) return;
    dir_ = new TempDir();
    // An ASSERT inside the lambda returns only from the lambda. The setup records the failure and
    // still goes on to the remaining files.
    const auto make = [](const std::string& args, const std::string& name) {
      ASSERT_EQ(test_support::make_media(*toolchain_->ffmpeg, args, dir_->path() / name), "");
    };
    const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:duration=1 ";
    // The mp4 gets H.264 yuv420p video at 320x240 and 25 fps plus one AAC track; -shortest ends it
    // with the shorter input.
    make(video + tone + "-shortest -c:v libx264 -pix_fmt yuv420p -c:a aac", "clip.mp4");
    // Mapping all three inputs gives one video stream and two audio streams.
    make(video + tone + tone + "-map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac", "two-audio.mov");
    make(tone + "-c:a aac", "tone.m4a");
    // Two video streams, 320x240 first and then 160x120, so the test can see that the first one is
    // described.
    make(video + "-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -map 0 -map 1 -c:v mpeg4",
         "two-video.mkv");
  }
  // Deleting and nulling both pointers lets a later run of the suite's setup start again from
  // null.
  static void TearDownTestSuite() {
    delete dir_;
    delete toolchain_;
    dir_ = nullptr;
    toolchain_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "FFmpeg is not installed";
  }
  // On a failed probe, this records a non-fatal failure and returns default metadata, so the
  // caller's later expectations still run and report.
  static MediaMetadata probed(const std::string& name) {
    auto metadata = inspect_media(*toolchain_, dir_->path() / name);
    EXPECT_TRUE(metadata) << failure_of(metadata);
    return metadata.value_or(MediaMetadata{});
  }
  static Toolchain* toolchain_;
  static TempDir* dir_;
};
Toolchain* RealMedia::toolchain_ = nullptr;
TempDir* RealMedia::dir_ = nullptr;

TEST_F(RealMedia, DescribesTheContainerTheFirstVideoAndTheAudioCount) {
  const MediaMetadata mp4 = probed("clip.mp4");
  EXPECT_EQ(mp4.container, "mov,mp4,m4a,3gp,3g2,mj2");
  ASSERT_TRUE(mp4.duration_seconds);
  EXPECT_NEAR(*mp4.duration_seconds, 1.0, 0.1);
  ASSERT_TRUE(mp4.video);
  EXPECT_EQ(mp4.video->codec, "h264");
  EXPECT_EQ(mp4.video->width, 320u);
  EXPECT_EQ(mp4.video->height, 240u);
  // An exact comparison holds because the rate comes from 25/1.
  EXPECT_EQ(mp4.video->frame_rate, 25.0);
  EXPECT_EQ(mp4.video->pixel_format, "yuv420p");
  EXPECT_EQ(mp4.audio_stream_count, 1u);

  EXPECT_EQ(probed("two-audio.mov").audio_stream_count, 2u);

  const MediaMetadata m4a = probed("tone.m4a");
  EXPECT_FALSE(m4a.video);
  EXPECT_EQ(m4a.audio_stream_count, 1u);
  EXPECT_TRUE(m4a.duration_seconds);

  const MediaMetadata mkv = probed("two-video.mkv");
  EXPECT_EQ(mkv.container, "matroska,webm");
  ASSERT_TRUE(mkv.video);
  // 320 is the width of the first video stream; the second stream is 160 wide.
  EXPECT_EQ(mkv.video->width, 320u);
}

TEST_F(RealMedia, ATruncatedFileFailsTheRun) {
  const std::string whole = test_support::read_file(dir_->path() / "clip.mp4");
  // Keeping only the first third of a real mp4 makes ffprobe itself exit nonzero. The run fails
  // instead of returning partial metadata.
  write_file(dir_->path() / "cut.mp4", whole.substr(0, whole.size() / 3));
  auto metadata = inspect_media(*toolchain_, dir_->path() / "cut.mp4");
  ASSERT_FALSE(metadata);
  EXPECT_THAT(metadata.error().display(), ::testing::StartsWith("ffprobe failed with status exit code "));
}

}  // namespace
}  // namespace lumivane::media
