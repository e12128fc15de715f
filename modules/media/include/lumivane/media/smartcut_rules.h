#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The pure part of the smart cut: reading FFmpeg's metadata files, cutting a recording into scenes, scoring
// them and choosing the best ones for a wished-for length. No I/O here, so every rule is tested on its own.
namespace lumivane::media {

// One decoded key frame of the picture pass.
struct FrameSample {
  std::uint64_t ms = 0;
  double change = 0;  // scene-change score, 0..1
  double luma = 0;    // mean luma, 0..255
};

// One second of sound of the sound pass.
struct AudioWindow {
  std::uint64_t ms = 0;
  double level = 0;  // RMS level in dB, never below -90
};

struct SceneMeasures {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  double mean_level = 0;
  double peak_level = 0;
  double mean_change = 0;
  double mean_luma = 0;
};

struct SceneRating {
  double score = 0;   // 0..1
  double audio = 0;   // 0..1
  double motion = 0;  // 0..1
  bool dark = false;
  bool still_quiet = false;
};

// One scene of the answer. JSON keys in order: index, startMs, endMs, score, kept, reason.
struct SmartScene {
  std::uint32_t index = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t score = 0;
  bool kept = false;
  std::string reason;

  friend bool operator==(const SmartScene&, const SmartScene&) = default;
};

// The answer of an analysis. JSON keys in order: path, fileName, durationMs, targetMs, width, height, fps,
// hasAudio, scenes.
struct SmartCutReport {
  std::string path;
  std::string file_name;
  std::uint64_t duration_ms = 0;
  std::uint64_t target_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  bool has_audio = false;
  std::vector<SmartScene> scenes;
};

nlohmann::ordered_json smart_scene_to_json(const SmartScene& scene);
nlohmann::ordered_json smartcut_report_to_json(const SmartCutReport& report);

// Metadata keys FFmpeg prints for the two passes.
inline constexpr std::string_view kSceneScoreKey = "lavfi.scene_score";
inline constexpr std::string_view kLumaKey = "lavfi.signalstats.YAVG";
inline constexpr std::string_view kRmsLevelKey = "lavfi.astats.Overall.RMS_level";

// The (time in seconds, value) pairs of `key` in a file written by FFmpeg's metadata=print filter, in file
// order. A "frame:" line sets the time from its "pts_time:" field (kept when unreadable); "KEY=-inf" reads as
// -90, "KEY=inf" as 0; values that do not read as finite numbers are skipped. Lines end at "\n" or "\r\n".
std::vector<std::pair<double, double>> parse_frame_metadata(std::string_view text, std::string_view key);

// The element at round(q * (count - 1)) (halves away from zero) of the sorted values; 0 for none.
double percentile(std::vector<double> values, double q);

// The length the cut aims at: the wished-for seconds raised to 10, capped at 86,400, in milliseconds, and
// never more than the recording.
std::uint64_t smartcut_target_ms(std::uint32_t target_seconds, std::uint64_t duration_ms);

// Recordings shorter than this are not worth cutting.
inline constexpr std::uint64_t kShortestRecordingMs = 5000;

// The probed duration in whole milliseconds, or nothing when it is unknown or shorter than 5 s.
std::optional<std::uint64_t> analysable_duration_ms(std::optional<double> seconds);

// The frame rate written in the report: rounded and clamped to 10..60, 30 when unknown.
std::uint32_t smartcut_fps(std::optional<double> frame_rate);

// Seconds as whole milliseconds, truncated; negative (or NaN) gives 0, a time past the 64-bit range the
// largest value.
std::uint64_t seconds_to_ms(double seconds);

// One sample per scene-score entry; luma paired by position (100 when the luma series is shorter).
std::vector<FrameSample> frame_samples(const std::vector<std::pair<double, double>>& scores,
                                       const std::vector<std::pair<double, double>>& lumas);
std::vector<AudioWindow> audio_windows(const std::vector<std::pair<double, double>>& levels);

// Scene boundaries from 0 to `duration_ms`: cut at every frame whose change is at least 0.3, pieces longer
// than 40 s split evenly, boundaries closer than 3 s merged. A cut not above the one before it (time stamps
// jumping back) is dropped, so every scene has a positive length.
std::vector<std::uint64_t> scene_bounds(const std::vector<FrameSample>& frames, std::uint64_t duration_ms);

std::vector<SceneMeasures> measure_scenes(const std::vector<std::uint64_t>& bounds,
                                          const std::vector<FrameSample>& frames,
                                          const std::vector<AudioWindow>& audio);

// Each scene against the others: loudness and peaks between the 10th and 90th percentile of the scenes,
// movement against the 90th percentile, plus a small bonus for length.
std::vector<SceneRating> rate_scenes(const std::vector<SceneMeasures>& scenes);

// `positions` (into `ratings`) ordered by score, highest first; equal scores keep their order.
std::vector<std::size_t> sort_scene_candidates(std::vector<std::size_t> positions,
                                               const std::vector<SceneRating>& ratings);

// Walks the sorted candidates and keeps each one that still fits the target plus a 4 % allowance; one that
// does not fit is skipped and the walk goes on. Kept flags by scene position.
std::vector<bool> select_scenes(const std::vector<std::size_t>& sorted_candidates,
                                const std::vector<SceneMeasures>& scenes, std::uint64_t target_ms);

// The Spanish reason shown for a scene.
std::string_view scene_reason(const SceneRating& rating, bool kept);

// Every step from the samples to the scenes of the answer; `target_ms` is already limited to the duration.
std::vector<SmartScene> choose_scenes(const std::vector<FrameSample>& frames,
                                      const std::vector<AudioWindow>& audio, std::uint64_t duration_ms,
                                      std::uint64_t target_ms);

}  // namespace lumivane::media
