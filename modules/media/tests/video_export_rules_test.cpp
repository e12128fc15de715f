/*
 * Table tests of pure helpers in video_export: filter text built from a VideoLook, clamping of
 * look values, time and file-name text, ffmpeg arguments for exporting a range, expected clip
 * length under a speed change, error texts for each item, and the JSON plan text. None of these
 * tests starts a process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/media/video_export.h"

namespace lumivane::media {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Starts from the default look and applies one change; the test lambdas capture nothing, so they
// convert to this function pointer.
VideoLook look_with(void (*change)(VideoLook&)) {
  VideoLook look;
  change(look);
  return look;
}

TEST(VideoExportRules, LookFiltersInTheirOrderWithThreeDecimals) {
  struct Case {
    const char* name;
    VideoLook look;
    std::optional<std::string> video;
    std::optional<std::string> audio;
  };
  // Filters appear in a fixed order (eq, colorbalance, hue, unsharp, vignette, setpts) with three
  // decimals. A neutral look gives no filter at all. The expected texts scale the inputs:
  // brightness -0.5 × 0.4 = -0.200, sharpen 0.3 × 1.5 = 0.450, warmth 0.6 gives rs 0.150 (× 0.25)
  // and rh 0.090 (× 0.15), and vignette 0.5 gives 0.25 + 0.9 × 0.5 = 0.700.
  const std::vector<Case> cases = {
      {"neutral", VideoLook{}, std::nullopt, std::nullopt},
      {"vivid preset",
       look_with([](VideoLook& l) { l.contrast = 1.15, l.saturation = 1.45, l.sharpen = 0.3; }),
       "eq=brightness=0.000:contrast=1.150:saturation=1.450,unsharp=5:5:0.450:5:5:0", std::nullopt},
      {"grayscale alone", look_with([](VideoLook& l) { l.grayscale = true; }), "hue=s=0", std::nullopt},
      {"brightness scaled", look_with([](VideoLook& l) { l.brightness = -0.5; }),
       "eq=brightness=-0.200:contrast=1.000:saturation=1.000", std::nullopt},
      {"warm", look_with([](VideoLook& l) { l.warmth = 0.6; }),
       "colorbalance=rs=0.150:gs=0:bs=-0.150:rh=0.090:bh=-0.090", std::nullopt},
      {"cold", look_with([](VideoLook& l) { l.warmth = -0.6; }),
       "colorbalance=rs=-0.150:gs=0:bs=0.150:rh=-0.090:bh=0.090", std::nullopt},
      {"vignette", look_with([](VideoLook& l) { l.vignette = 0.5; }), "vignette=angle=0.700", std::nullopt},
      {"slow motion", look_with([](VideoLook& l) { l.speed = 0.5; }), "setpts=PTS/0.500", "atempo=0.500"},
      {"everything", look_with([](VideoLook& l) {
         // Worked through the same scales: 0.06 × 0.4 = 0.024, -0.15 × 0.25 = -0.0375 printed as
         // -0.037, -0.15 × 0.15 = -0.0225 printed as -0.022, 0.5 × 1.5 = 0.750, and 0.25 + 0.9 ×
         // 0.45 = 0.655. Speed 2 also yields atempo for the sound.
         l.brightness = 0.06, l.contrast = 1.2, l.saturation = 0.85, l.warmth = -0.15, l.vignette = 0.45,
         l.sharpen = 0.5, l.grayscale = true, l.speed = 2;
       }),
       "eq=brightness=0.024:contrast=1.200:saturation=0.850,"
       "colorbalance=rs=-0.037:gs=0:bs=0.037:rh=-0.022:bh=0.022,hue=s=0,unsharp=5:5:0.750:5:5:0,"
       "vignette=angle=0.655,setpts=PTS/2.000",
       "atempo=2.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(look_video_filter(c.look), c.video) << c.name;
    EXPECT_EQ(look_audio_filter(c.look), c.audio) << c.name;
  }
}

// Finite values are held in range: brightness 3 becomes 1, contrast -1 becomes 0, sharpen 7
// becomes 1, and speed stays within 0.5 to 2. Non-finite values become the neutral value rather
// than the nearer bound, so +inf saturation gives 1.
TEST(VideoExportRules, ClampKeepsRangesAndReplacesNonFiniteValues) {
  VideoLook wild;
  wild.brightness = 3, wild.contrast = -1, wild.saturation = kInf, wild.warmth = -kInf, wild.vignette = kNaN,
  wild.sharpen = 7, wild.grayscale = true, wild.speed = 3;
  VideoLook expected;
  expected.brightness = 1, expected.contrast = 0, expected.saturation = 1, expected.warmth = 0,
  expected.vignette = 0, expected.sharpen = 1, expected.grayscale = true, expected.speed = 2;
  EXPECT_EQ(clamp_video_look(wild), expected);
  VideoLook slow;
  slow.speed = 0.1;
  EXPECT_EQ(clamp_video_look(slow).speed, 0.5);
}

// Hours take at least two digits and have no upper limit; 65 250 ms is 1 min, 5 s and 250 ms.
TEST(VideoExportRules, NamesTimesAndStems) {
  EXPECT_EQ(export_time_text(65'250), "00h01m05s250");
  EXPECT_EQ(export_time_text(0), "00h00m00s000");
  EXPECT_EQ(export_time_text(3'600'000ull * 123 + 59'999), "123h00m59s999");
  EXPECT_EQ(seconds_text(65'250), "65.250");
  EXPECT_EQ(seconds_text(4'750), "4.750");

  struct Stem {
    std::string name;
    std::string stem;
  };
  std::string long_name(80, 'x');
  long_name += ".mov";
  // Each character outside letters, digits, '_' and '-' becomes one '_', even when it spans
  // several UTF-8 bytes. Only the text after the last dot is cut as the extension, and other dots
  // become '_'. A leading dot does not start an extension. Stems are cut to 60 characters, and
  // invalid UTF-8 or an empty name gives "video".
  for (const auto& c : std::vector<Stem>{{"Boda María.MP4", "Boda_Mar_a"},
                                         {long_name, std::string(60, 'x')},
                                         {"a.b.c.mp4", "a_b_c"},
                                         {"Ñandú 01.mkv", "_and__01"},
                                         {"clip-01_x.mp4", "clip-01_x"},
                                         {"noext", "noext"},
                                         {".mp4", "_mp4"},
                                         {"bad\xff.mp4", "video"},
                                         {"", "video"}}) {
    EXPECT_EQ(clean_export_stem(c.name), c.stem) << c.name;
  }

  // A range is named clip-start-end and a frame is named frame-start. A range with no end repeats
  // its start.
  core::VideoMark range{"m", {}, core::VideoMarkKind::Range, 65'250, 70'000, "", ""};
  EXPECT_EQ(mark_output_base("Boda_Mar_a", range), "Boda_Mar_a_clip-00h01m05s250-00h01m10s000");
  core::VideoMark frame{"m", {}, core::VideoMarkKind::Frame, 1'500, std::nullopt, "", ""};
  EXPECT_EQ(mark_output_base("v", frame), "v_frame-00h00m01s500");
  range.end_ms.reset();
  EXPECT_EQ(mark_output_base("v", range), "v_clip-00h01m05s250-00h01m05s250");
}

TEST(VideoExportRules, RangeArgumentsAndExpectedLength) {
  const std::vector<std::string> plain = {"-v",          "error",     "-n",
                                          "-ss",         "65.250",    "-t",
                                          "4.750",       "-i",        "/v/Boda María.MP4",
                                          "-c:v",        "libx264",   "-preset",
                                          "veryfast",    "-crf",      "20",
                                          "-pix_fmt",    "yuv420p",   "-c:a",
                                          "aac",         "-movflags", "+faststart",
                                          "/out/tmp.mp4"};
  // -ss comes before -i and -t is end minus start (70 000 - 65 250 = 4 750 ms); -n keeps an
  // existing output from being overwritten.
  EXPECT_EQ(range_export_args("/v/Boda María.MP4", "/out/tmp.mp4", 65'250, 70'000, std::nullopt), plain);
  // A neutral look adds no filter at all.
  EXPECT_EQ(range_export_args("/v/Boda María.MP4", "/out/tmp.mp4", 65'250, 70'000, VideoLook{}), plain);

  VideoLook slow;
  slow.speed = 0.5;
  auto with_look = range_export_args("/v/a.mp4", "/o.mp4", 0, 4'750, slow);
  // The look filters come after the encoding options and right before the output path.
  const std::vector<std::string> tail(with_look.end() - 5, with_look.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-vf", "setpts=PTS/0.500", "-af", "atempo=0.500", "/o.mp4"}));

  // The length is divided by the speed: 4 750 / 0.5 = 9 500, and 1 001 / 2 = 500.5, which becomes
  // 501.
  EXPECT_EQ(expected_clip_ms(65'250, 70'000, std::nullopt), 4'750u);
  EXPECT_EQ(expected_clip_ms(65'250, 70'000, slow), 9'500u);
  VideoLook fast;
  fast.speed = 2;
  EXPECT_EQ(expected_clip_ms(0, 1'001, fast), 501u);
}

TEST(VideoExportRules, ItemErrorTexts) {
  struct Case {
    MediaError error;
    std::string text;
  };
  const std::string codec = "FFmpeg no pudo procesar este video (códec no compatible o archivo dañado)";
  // A time-out and a duration mismatch have their own texts. Every other Failed, whether from
  // ffmpeg or ffprobe, gets the codec text. FileNotFound gives the same text whatever it carries,
  // while Spawn and Parse get the general failure text.
  for (const auto& c : std::vector<Case>{
           {{MediaError::NotFound{"ffmpeg"}}, "ffmpeg no está instalado o no está en el PATH"},
           {{MediaError::Failed{"ffmpeg", "timed out after 600s"}},
            "la exportación tardó demasiado y se detuvo"},
           {{MediaError::Failed{"ffprobe", "duration mismatch"}},
            "el clip exportado no coincide con la duración pedida"},
           {{MediaError::Failed{"ffmpeg", "exit code 1"}}, codec},
           {{MediaError::Failed{"ffmpeg", "empty range"}}, codec},
           {{MediaError::Failed{"ffprobe", "output could not be read back"}}, codec},
           {{MediaError::FileNotFound{"/v/a.mp4"}},
            "El archivo de video ya no está disponible en su ubicación."},
           {{MediaError::FileNotFound{"overwrite_forbidden"}},
            "El archivo de video ya no está disponible en su ubicación."},
           {{MediaError::Spawn{"ffmpeg", "denied"}}, "la exportación falló"},
           {{MediaError::Parse{"x"}}, "la exportación falló"},
       }) {
    EXPECT_EQ(export_item_error_text(c.error), c.text) << c.error.display();
  }
}

TEST(VideoExportRules, PlanTextIsSortedPrettyJsonWithoutTrailingNewline) {
  const core::Identifier video{};
  const std::vector<core::VideoMark> marks = {
      {"m1", video, core::VideoMarkKind::Frame, 1'000, std::nullopt, "Beso", "2026-01-01T00:00:00Z"},
      {"m2", video, core::VideoMarkKind::Range, 65'250, 70'000, "", "2026-01-01T00:00:01Z"},
  };
  const std::vector<VideoExportItem> items = {
      {"m1", core::VideoMarkKind::Frame, "Boda_Mar_a_frame-00h00m01s000.jpg", true, std::nullopt,
       std::nullopt, 2048},
      {"m2", core::VideoMarkKind::Range, "Boda_Mar_a_clip-00h01m05s250-00h01m10s000.mp4", false,
       "ffmpeg no está instalado o no está en el PATH", std::nullopt, 0},
  };
  const ExportSource source{"/v/Boda María.MP4", "Boda María.MP4", std::string(64, 'a')};
  // Keys are sorted and indented by two spaces, with no trailing newline. Each mark's last field
  // and the source's path are not written, and verifiedDurationMs is null when absent.
  EXPECT_EQ(export_plan_text(source, marks, items), R"({
  "kind": "video-export-plan",
  "marks": [
    {
      "endMs": null,
      "id": "m1",
      "kind": "FRAME",
      "label": "Beso",
      "startMs": 1000
    },
    {
      "endMs": 70000,
      "id": "m2",
      "kind": "RANGE",
      "label": "",
      "startMs": 65250
    }
  ],
  "note": "Reproducible plan: re-run each range with the same start/end against the same source.",
  "outputs": [
    {
      "byteSize": 2048,
      "error": null,
      "fileName": "Boda_Mar_a_frame-00h00m01s000.jpg",
      "kind": "FRAME",
      "markId": "m1",
      "ok": true,
      "verifiedDurationMs": null
    },
    {
      "byteSize": 0,
      "error": "ffmpeg no está instalado o no está en el PATH",
      "fileName": "Boda_Mar_a_clip-00h01m05s250-00h01m10s000.mp4",
      "kind": "RANGE",
      "markId": "m2",
      "ok": false,
      "verifiedDurationMs": null
    }
  ],
  "product": "Lumivane",
  "source": {
    "contentHash": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "fileName": "Boda María.MP4"
  }
})");
  // The opening brace, a newline, the kind line (2 + 28 characters), a newline and two spaces add
  // up to 35, so "marks": [] starts at that offset.
  EXPECT_EQ(export_plan_text(source, {}, {}).find("\"marks\": [],"), 35u);
}

}  // namespace
}  // namespace lumivane::media
