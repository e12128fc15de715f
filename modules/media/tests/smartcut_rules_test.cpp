/*
 * Pins down the smart-cut rules one function at a time. These cover how long the cut should be,
 * which recordings and frame rates are accepted, where scene boundaries fall, and how scenes are
 * measured, rated, ordered and chosen under a length budget. They also cover which reason each
 * scene gets, how per-frame metadata text becomes time and value pairs, and the key order of the
 * JSON report. choose_scenes is also run end to end on synthetic samples, tying the separate rules
 * together.
 */
#include "lumivane/media/smartcut_rules.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumivane::media {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Pairs = std::vector<std::pair<double, double>>;

TEST(SmartcutTarget, WishedForSecondsAreClampedAndNeverExceedTheRecording) {
  struct Case {
    std::uint32_t seconds;
    std::uint64_t duration_ms;
    std::uint64_t target_ms;
  };
  // Seconds are clamped to 10 s .. 86,400 s, then capped at the duration: 600 s on a 60 s video
  // gives 60,000 ms, and the largest 32-bit count still lands on a day.
  const Case cases[] = {
      {0, 3'600'000, 10'000},                     // below 10 s: 10 s
      {9, 3'600'000, 10'000},                     //
      {100'000, 200'000'000, 86'400'000},         // above a day: a day
      {4'294'967'295u, 200'000'000, 86'400'000},  //
      {600, 60'000, 60'000},                      // longer than the video: the video
      {30, 60'000, 30'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(smartcut_target_ms(c.seconds, c.duration_ms), c.target_ms) << c.seconds << " s";
  }
}

TEST(SmartcutTarget, RecordingsUnderFiveSecondsOrOfUnknownLengthAreRefused) {
  EXPECT_EQ(analysable_duration_ms(std::nullopt), std::nullopt);
  EXPECT_EQ(analysable_duration_ms(4.9), std::nullopt);
  EXPECT_EQ(analysable_duration_ms(4.9999), std::nullopt);
  EXPECT_EQ(analysable_duration_ms(-1.0), std::nullopt);
  EXPECT_EQ(analysable_duration_ms(std::nan("")), std::nullopt);
  // Milliseconds are truncated, not rounded: 5.0009 s is 5000.9 ms and yields 5000.
  EXPECT_EQ(analysable_duration_ms(5.0), 5000u);
  EXPECT_EQ(analysable_duration_ms(5.0009), 5000u);
  EXPECT_EQ(analysable_duration_ms(3725.5), 3'725'500u);
}

TEST(SmartcutTarget, FrameRateIsRoundedAndClamped) {
  // No rate means 30; other rates round to nearest (12.5 -> 13) and are clamped to 10 .. 60.
  EXPECT_EQ(smartcut_fps(std::nullopt), 30u);
  EXPECT_EQ(smartcut_fps(29.97), 30u);
  EXPECT_EQ(smartcut_fps(23.976), 24u);
  EXPECT_EQ(smartcut_fps(12.5), 13u);
  EXPECT_EQ(smartcut_fps(5.0), 10u);
  EXPECT_EQ(smartcut_fps(240.0), 60u);
  EXPECT_EQ(smartcut_fps(-30.0), 10u);
}

struct BoundsCase {
  std::string name;
  std::vector<FrameSample> frames;
  std::uint64_t duration_ms;
  std::vector<std::uint64_t> bounds;
};

// Defaults to change 0.5, above the 0.3 cut threshold, and luma 100, which is not dark.
FrameSample cut(std::uint64_t ms, double change = 0.5) {
  return FrameSample{ms, change, 100};
}

class SceneBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(SceneBounds, CutSplitAndMerge) {
  EXPECT_THAT(scene_bounds(GetParam().frames, GetParam().duration_ms), ElementsAreArray(GetParam().bounds));
}

// Scene changes of 0.3 or more are cuts. Gaps over 40 s are split into equal parts, as many as 40
// s fit rounded up, and boundaries leaving a scene under 3 s are dropped. Worked: 57,500 after
// 2,500 splits in two, giving 2,500 + 28,750 = 31,250; 100,000 splits in three, truncated to
// 33,333 and 66,666.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneBounds,
    ::testing::Values(
        // The 40-second split adds 31,250, then the 3-second rule drops 1000 and 2500.
        BoundsCase{"short_cuts_at_the_start", {cut(1000), cut(2500)}, 60'000, {0, 31'250, 60'000}},
        BoundsCase{"hundred_seconds_without_cuts",
                   {cut(0, 0.1), cut(50'000, 0.29)},
                   100'000,
                   {0, 33'333, 66'666, 100'000}},
        BoundsCase{"short_recording_without_cuts", {}, 30'000, {0, 30'000}},
        BoundsCase{
            "threshold_is_inclusive", {cut(10'000, 0.3), cut(20'000, 0.2999)}, 30'000, {0, 10'000, 30'000}},
        BoundsCase{"cuts_at_zero_and_at_the_end_are_ignored",
                   {cut(0), cut(30'000), cut(31'000)},
                   30'000,
                   {0, 30'000}},
        BoundsCase{"a_repeated_cut_counts_once", {cut(10'000), cut(10'000)}, 30'000, {0, 10'000, 30'000}},
        // Time stamps jumping back: the falling cut is dropped, every scene keeps a positive length.
        BoundsCase{"falling_cut_is_dropped",
                   {cut(20'000), cut(10'000), cut(30'000)},
                   50'000,
                   {0, 20'000, 30'000, 50'000}},
        // The last scene would be 2 s long: the boundary before it goes.
        BoundsCase{"short_last_scene_is_merged", {cut(10'000), cut(48'000)}, 50'000, {0, 10'000, 50'000}},
        BoundsCase{
            "exactly_three_seconds_is_kept", {cut(3'000), cut(6'000)}, 9'000, {0, 3'000, 6'000, 9'000}},
        BoundsCase{
            "long_gap_between_cuts_is_split", {cut(10'000)}, 100'000, {0, 10'000, 40'000, 70'000, 100'000}}),
    [](const auto& info) { return info.param.name; });

TEST(SceneMeasuresAndRatings, LoudMovingSceneAgainstAQuietStillOne) {
  const std::vector<SceneMeasures> scenes = {
      {0, 10'000, -20, -10, 0.5, 120},
      {10'000, 14'000, -60, -55, 0.1, 120},
  };
  // Audio spreads mean levels between their 10th and 90th percentiles, so -20 maps to 1 and -60 to
  // 0. Motion divides mean change by its 90th percentile: 0.1 / 0.5 = 0.2.
  const auto ratings = rate_scenes(scenes);
  ASSERT_EQ(ratings.size(), 2u);
  // p10 = -60, p90 = -20, m90 = 0.5.
  EXPECT_DOUBLE_EQ(ratings[0].audio, 1.0);
  EXPECT_DOUBLE_EQ(ratings[0].motion, 1.0);
  EXPECT_DOUBLE_EQ(ratings[0].score, 1.0);
  EXPECT_DOUBLE_EQ(ratings[1].audio, 0.0);
  EXPECT_DOUBLE_EQ(ratings[1].motion, 0.2);
  EXPECT_DOUBLE_EQ(ratings[1].score, 0.1 * 0.5 + 0.35 * 0.2);
  EXPECT_FALSE(ratings[0].still_quiet);
  EXPECT_TRUE(ratings[1].still_quiet);
  EXPECT_FALSE(ratings[0].dark);
}

TEST(SceneMeasuresAndRatings, WithoutSoundEverySceneHasHalfTheAudioScore) {
  const std::vector<FrameSample> frames = {cut(0, 0.0), cut(10'000, 0.8), cut(12'000, 0.01),
                                           cut(20'000, 0.4)};
  // Bounds are start-inclusive and end-exclusive: scene 1 averages the samples at 10,000 and
  // 12,000, while the one at 20,000 opens scene 2. Without audio windows each level is the -90
  // floor.
  const auto measures = measure_scenes({0, 10'000, 20'000, 30'000}, frames, {});
  ASSERT_EQ(measures.size(), 3u);
  for (const auto& scene : measures) {
    EXPECT_EQ(scene.mean_level, -90);
    EXPECT_EQ(scene.peak_level, -90);
  }
  EXPECT_DOUBLE_EQ(measures[1].mean_change, (0.8 + 0.01) / 2);
  // With all levels equal the percentile range is empty, and audio falls to the middle value 0.5.
  for (const auto& rating : rate_scenes(measures)) EXPECT_DOUBLE_EQ(rating.audio, 0.5);

  // A target equal to the duration leaves room for all three scenes, yet scene 0 is not kept.
  const auto scenes = choose_scenes(frames, {}, 30'000, 30'000);
  ASSERT_EQ(scenes.size(), 3u);
  EXPECT_EQ(scenes[0].reason, "Silencio y sin movimiento");  // motion 0 below 0.25
  EXPECT_FALSE(scenes[0].kept);
  EXPECT_TRUE(scenes[1].kept);
  EXPECT_TRUE(scenes[2].kept);
}

TEST(SceneMeasuresAndRatings, ScenesWithoutSamplesTakeTheDefaults) {
  // A scene without windows takes -90 for its levels; one without frames takes change 0 and luma
  // 100.
  const auto measures = measure_scenes({0, 5'000, 9'000}, {cut(1'000, 0.2)}, {{6'000, -30}, {7'000, -40}});
  ASSERT_EQ(measures.size(), 2u);
  EXPECT_EQ(measures[0].mean_level, -90);
  EXPECT_EQ(measures[0].mean_change, 0.2);
  EXPECT_EQ(measures[1].mean_level, -35);
  EXPECT_EQ(measures[1].peak_level, -30);
  EXPECT_EQ(measures[1].mean_change, 0);
  EXPECT_EQ(measures[1].mean_luma, 100);
}

TEST(SceneSelection, EqualScoresAreConsideredInTimeOrder) {
  std::vector<SceneRating> ratings(4);
  ratings[0].score = 0.5;
  ratings[1].score = 0.7;
  ratings[2].score = 0.5;
  ratings[3].score = 0.5;
  // Higher score comes first; equal scores keep their time order, whatever subset is passed.
  EXPECT_THAT(sort_scene_candidates({0, 1, 2, 3}, ratings), ElementsAre(1, 0, 2, 3));
  EXPECT_THAT(sort_scene_candidates({0, 2, 3}, ratings), ElementsAre(0, 2, 3));
}

TEST(SceneSelection, ASceneThatDoesNotFitIsSkippedAndShorterOnesAfterItStillCount) {
  const std::vector<SceneMeasures> scenes = {{0, 10'000}, {10'000, 30'000}, {30'000, 35'000}};
  // Budget 15,000 + 600: the 20-second scene does not fit, the 5-second one after it does.
  EXPECT_THAT(select_scenes({0, 1, 2}, scenes, 15'000), ElementsAre(true, false, true));
  // The 4 % allowance: 26,000 fits a 25,000 target, 26,001 does not.
  EXPECT_THAT(select_scenes({0}, {{0, 26'000}}, 25'000), ElementsAre(true));
  // 25,000 * 1.04 = 26,000 is the largest total allowed.
  EXPECT_THAT(select_scenes({0}, {{0, 26'001}}, 25'000), ElementsAre(false));
  // Only candidates are kept.
  EXPECT_THAT(select_scenes({2}, scenes, 60'000), ElementsAre(false, false, true));
}

TEST(SceneSelection, ReasonsInTheirOrder) {
  struct Case {
    double audio;
    double motion;
    bool dark;
    bool still_quiet;
    bool kept;
    std::string_view reason;
  };
  // Checked in this order: dark, then still and quiet, both winning even over kept; then not kept;
  // then audio and motion both at 0.7 or more, audio alone, motion alone, and otherwise balanced.
  const Case cases[] = {
      {1, 1, true, true, true, "Imagen muy oscura"},
      {1, 1, false, true, true, "Silencio y sin movimiento"},
      {1, 1, false, false, false, "Menos importante que las elegidas"},
      {0.7, 0.7, false, false, true, "Mucho sonido y movimiento"},
      {0.7, 0.69, false, false, true, "Mucho sonido o voz"},
      {0.69, 0.7, false, false, true, "Mucho movimiento"},
      {0.69, 0.69, false, false, true, "Escena equilibrada"},
  };
  for (const auto& c : cases) {
    SceneRating rating;
    rating.audio = c.audio;
    rating.motion = c.motion;
    rating.dark = c.dark;
    rating.still_quiet = c.still_quiet;
    EXPECT_EQ(scene_reason(rating, c.kept), c.reason);
  }
}

TEST(SceneSelection, DarkScenesAreNeverKeptAndScoresAreWholePercents) {
  std::vector<FrameSample> frames;
  for (std::uint64_t ms = 0; ms < 60'000; ms += 1000) {
    // Change 0.9 at 20 s and 40 s cuts 60 s into three 20 s scenes; luma 10 makes the first one
    // dark.
    frames.push_back(FrameSample{ms, ms == 20'000 || ms == 40'000 ? 0.9 : 0.05, ms < 20'000 ? 10.0 : 120.0});
  }
  std::vector<AudioWindow> audio;
  for (std::uint64_t ms = 0; ms < 60'000; ms += 1000) audio.push_back({ms, ms < 40'000 ? -20.0 : -30.0});
  const auto scenes = choose_scenes(frames, audio, 60'000, 60'000);
  ASSERT_EQ(scenes.size(), 3u);
  EXPECT_EQ(scenes[0].reason, "Imagen muy oscura");
  EXPECT_FALSE(scenes[0].kept);
  EXPECT_TRUE(scenes[1].kept);
  EXPECT_TRUE(scenes[2].kept);
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    // Indices count from 1, and scores are whole percents up to 100.
    EXPECT_EQ(scenes[i].index, i + 1);
    EXPECT_LE(scenes[i].score, 100u);
  }
  EXPECT_EQ(scenes[1].start_ms, 20'000u);
  EXPECT_EQ(scenes[2].end_ms, 60'000u);
}

TEST(FrameMetadata, ReadsTimesAndValuesOfOneKey) {
  const std::string text =
      "frame:0    pts:0       pts_time:0\r\n"
      "lavfi.scene_score=0.000000\r\n"
      "lavfi.signalstats.YAVG=16.5\r\n"
      "frame:1    pts:1001    pts_time:1.001\n"
      "lavfi.scene_score=0.412\n"
      "lavfi.scene_scorex=0.9\n"  // another key
      " lavfi.scene_score=0.9\n"  // not at the line start
      "frame:2    pts:2002\n"     // no time: the time stays
      "lavfi.scene_score= 0.5 \n"
      "frame:3    pts_time:oops\n"  // unreadable: the time stays
      "lavfi.scene_score=nan\n"     // skipped
      "lavfi.scene_score=\n"        // skipped
      "frame:4    pts_time:2.5  pts_time:9\n"
      "lavfi.scene_score=1";  // no final line break
  // Time comes from the first readable pts_time on a frame line and otherwise stays as before. The
  // key must start the line and be followed directly by '='. Values are trimmed, nan and empty
  // ones are skipped, and CRLF or a missing final break change nothing.
  EXPECT_THAT(
      parse_frame_metadata(text, kSceneScoreKey),
      ElementsAre(std::pair(0.0, 0.0), std::pair(1.001, 0.412), std::pair(1.001, 0.5), std::pair(2.5, 1.0)));
  EXPECT_THAT(parse_frame_metadata(text, kLumaKey), ElementsAre(std::pair(0.0, 16.5)));
  EXPECT_TRUE(parse_frame_metadata("", kLumaKey).empty());
}

TEST(FrameMetadata, InfinitiesAreFloorAndZeroAndTheFloorHoldsForLevels) {
  const std::string text =
      "frame:0 pts_time:0\nlavfi.astats.Overall.RMS_level=-inf\n"
      "frame:1 pts_time:1\nlavfi.astats.Overall.RMS_level=inf\n"
      "frame:2 pts_time:2\nlavfi.astats.Overall.RMS_level=-120.5\n"
      "frame:3 pts_time:3\nlavfi.astats.Overall.RMS_level=-nan\n"
      "frame:4 pts_time:4\nlavfi.astats.Overall.RMS_level=-23.25\n";
  const auto levels = parse_frame_metadata(text, kRmsLevelKey);
  // -inf maps to the -90 floor and inf to 0, -nan is skipped, and -120.5 passes the parser
  // unchanged.
  EXPECT_THAT(levels, ElementsAre(std::pair(0.0, -90.0), std::pair(1.0, 0.0), std::pair(2.0, -120.5),
                                  std::pair(4.0, -23.25)));
  const auto windows = audio_windows(levels);
  ASSERT_EQ(windows.size(), 4u);
  // audio_windows applies the -90 floor to finite levels too and turns seconds into milliseconds.
  EXPECT_EQ(windows[2].level, -90);
  EXPECT_EQ(windows[3].ms, 4000u);
}

TEST(FrameMetadata, SamplesPairLumaByPositionAndTruncateTimes) {
  const auto samples = frame_samples({{0.0, 0.1}, {1.0019, 0.5}, {-2.0, 0.7}}, {{0.0, 40}, {7.0, 50}});
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].luma, 40);
  EXPECT_EQ(samples[1].luma, 50);   // by position, not by time
  EXPECT_EQ(samples[2].luma, 100);  // the luma series is shorter
  // Times are truncated: 1.0019 s becomes 1001 ms, and -2 s clamps to 0.
  EXPECT_EQ(samples[1].ms, 1001u);
  EXPECT_EQ(samples[2].ms, 0u);
  // Seconds too large for 64 bits saturate instead of wrapping.
  EXPECT_EQ(seconds_to_ms(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(Percentile, RoundsThePositionHalfAwayFromZero) {
  // Values are sorted, the position is p * (n - 1) rounded half away from zero, and an empty list
  // gives 0. For example, 0.5 on five values is position 2, the value 3.
  EXPECT_EQ(percentile({}, 0.5), 0);
  EXPECT_EQ(percentile({7}, 0.9), 7);
  EXPECT_EQ(percentile({5, 1, 3, 2, 4}, 0.5), 3);
  EXPECT_EQ(percentile({5, 1, 3, 2, 4}, 0.1), 1);     // 0.4 -> 0
  EXPECT_EQ(percentile({6, 1, 5, 2, 4, 3}, 0.1), 2);  // 0.5 -> 1
  EXPECT_EQ(percentile({6, 1, 5, 2, 4, 3}, 0.9), 6);  // 4.5 -> 5
  EXPECT_EQ(percentile({1, 2}, 0.5), 2);              // 0.5 -> 1
  EXPECT_EQ(percentile({1, 2, 3, 4}, 0.5), 3);        // 1.5 -> 2
}

TEST(SmartcutJson, KeysInTheirOrder) {
  SmartCutReport report;
  report.path = "/v/boda.mp4";
  report.file_name = "boda.mp4";
  report.duration_ms = 60'000;
  report.target_ms = 30'000;
  report.width = 1920;
  report.height = 1080;
  report.fps = 30;
  report.has_audio = true;
  report.scenes.push_back(SmartScene{1, 0, 31'250, 87, true, "Mucho movimiento"});
  const auto json = smartcut_report_to_json(report);
  // Keys come out in a fixed, non-alphabetical order with camelCase names, and dump() without an
  // indent adds no spaces.
  EXPECT_EQ(json.dump(),
            R"({"path":"/v/boda.mp4","fileName":"boda.mp4","durationMs":60000,"targetMs":30000,"width":1920,)"
            R"("height":1080,"fps":30,"hasAudio":true,"scenes":[{"index":1,"startMs":0,"endMs":31250,)"
            R"("score":87,"kept":true,"reason":"Mucho movimiento"}]})");
}

}  // namespace
}  // namespace lumivane::media
