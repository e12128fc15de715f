/*
 * Turns per-frame change and brightness readings and per-window audio levels into a list of
 * scenes, scores each scene, and marks which ones to keep within a target length. Raw `key=value`
 * metadata text is parsed into time/value pairs and converted to FrameSample and AudioWindow
 * records. choose_scenes then cuts scene bounds, measures each scene, rates it against percentiles
 * taken over all scenes, and greedily keeps the best-scoring candidates. Dark scenes and scenes
 * that are both quiet and still are never candidates. The JSON helpers write the scenes and the
 * report with keys in the order they are set.
 */
#include "lumivane/media/smartcut_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumivane/media/media_probe.h"

namespace lumivane::media {
namespace {

// Level used for silence: a negative "inf" reading becomes this value, audio levels below it are
// raised to it, and a scene with no audio windows gets it as both mean and peak.
constexpr double kFloorDb = -90.0;
// A frame whose change reading reaches this value starts a new scene.
constexpr double kCutChange = 0.3;
// A gap between cuts that is longer than this is split into equal pieces that are no longer than
// it.
constexpr std::uint64_t kLongestSceneMs = 40'000;
// A bound closer than this to the previous kept bound is dropped, unless it is the end of the
// recording.
constexpr std::uint64_t kShortestSceneMs = 3'000;

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  // An all-whitespace text finds nothing here, so the result is an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

double clamp01(double value) {
  return std::clamp(value, 0.0, 1.0);
}

// Falls back to `none` when nothing was counted, so an empty scene gets a chosen neutral value
// instead of a division by zero.
double mean(double sum, std::size_t count, double none) {
  return count == 0 ? none : sum / static_cast<double>(count);
}

// The share of `weight` that `value` earns between the low and high references; half of it when the two
// references coincide (every scene alike).
double spread_part(double value, double low, double high, double weight) {
  // The small tolerance also treats nearly equal references as equal.
  if (high - low < 0.000001) return weight / 2;
  return weight * clamp01((value - low) / (high - low));
}

}  // namespace

nlohmann::ordered_json smart_scene_to_json(const SmartScene& scene) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["index"] = scene.index;
  out["startMs"] = scene.start_ms;
  out["endMs"] = scene.end_ms;
  out["score"] = scene.score;
  out["kept"] = scene.kept;
  out["reason"] = scene.reason;
  return out;
}

nlohmann::ordered_json smartcut_report_to_json(const SmartCutReport& report) {
  nlohmann::ordered_json scenes = nlohmann::ordered_json::array();
  for (const auto& scene : report.scenes) scenes.push_back(smart_scene_to_json(scene));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = report.path;
  out["fileName"] = report.file_name;
  out["durationMs"] = report.duration_ms;
  out["targetMs"] = report.target_ms;
  out["width"] = report.width;
  out["height"] = report.height;
  out["fps"] = report.fps;
  out["hasAudio"] = report.has_audio;
  out["scenes"] = std::move(scenes);
  return out;
}

// Lines are split on '\n' and a trailing '\r' is removed. A "frame:" line sets the current time
// from its pts_time field, and each later `key=value` line is paired with that time, so values
// that come before any frame line get time 0. Example: "frame:3 pts:90 pts_time:3.0" followed by
// "k=-20.5", with key "k", gives (3.0, -20.5).
std::vector<std::pair<double, double>> parse_frame_metadata(std::string_view text, std::string_view key) {
  std::vector<std::pair<double, double>> out;
  double time = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with("frame:")) {
      constexpr std::string_view field = "pts_time:";
      const auto at = line.find(field);
      // A frame line without a time keeps the previous time.
      if (at == std::string_view::npos) continue;
      std::string_view rest = line.substr(at + field.size());
      // Stops at a second pts_time: field, so only the first one is read.
      rest = rest.substr(0, rest.find(field));
      // A time that is not a finite number would place every later value nowhere.
      const auto parsed = parse_decimal(trim(rest));
      if (parsed && std::isfinite(*parsed)) time = *parsed;
      continue;
    }
    // The key must be followed directly by '=', so a key that is only a prefix of a longer key
    // does not match.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    const std::string_view value_text = trim(line.substr(key.size() + 1));
    double value = 0;
    // Any value text containing "inf" is taken as infinite: with a leading '-' it becomes the
    // silence floor, and otherwise it becomes 0.
    if (value_text.find("inf") != std::string_view::npos) {
      value = value_text.starts_with('-') ? kFloorDb : 0.0;
    } else {
      const auto parsed = parse_decimal(value_text);
      // Values that fail to parse or are not finite are dropped.
      if (!parsed || !std::isfinite(*parsed)) continue;
      value = *parsed;
    }
    out.emplace_back(time, value);
  }
  return out;
}

// Nearest-rank percentile on a sorted copy, where the index is q·(n−1) rounded. Example: with ten
// values, q 0.9 gives round(8.1) = 8, the ninth smallest, and q 0.1 gives round(0.9) = 1. An empty
// list gives 0.
double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double at = std::round(q * static_cast<double>(values.size() - 1));
  // A negative q lands on the first value and a q above 1 lands on the last.
  const auto index = at <= 0 ? std::size_t{0} : std::min(static_cast<std::size_t>(at), values.size() - 1);
  return values[index];
}

// The requested length is clamped to 10 s…24 h and then to the recording itself. Example: 5 s on
// an 8000 ms recording becomes 10000 ms and then 8000 ms.
std::uint64_t smartcut_target_ms(std::uint32_t target_seconds, std::uint64_t duration_ms) {
  const std::uint64_t seconds = std::clamp<std::uint64_t>(target_seconds, 10, 86'400);
  return std::min(seconds * 1000, duration_ms);
}

// A missing duration counts as 0 ms; anything below kShortestRecordingMs answers nothing.
std::optional<std::uint64_t> analysable_duration_ms(std::optional<double> seconds) {
  const std::uint64_t ms = seconds ? seconds_to_ms(*seconds) : 0;
  if (ms < kShortestRecordingMs) return std::nullopt;
  return ms;
}

// A missing or non-finite rate gives 30. Other rates are rounded and held to 10…60, so 29.97 gives
// 30 and 120 gives 60.
std::uint32_t smartcut_fps(std::optional<double> frame_rate) {
  if (!frame_rate || !std::isfinite(*frame_rate)) return 30;
  return static_cast<std::uint32_t>(std::clamp(std::round(*frame_rate), 10.0, 60.0));
}

// Truncates toward zero. Zero, negative and NaN inputs all give 0, because the negated comparison
// is also true for NaN. Values at or past 2^64 ms saturate to the largest uint64.
std::uint64_t seconds_to_ms(double seconds) {
  const double ms = std::trunc(seconds * 1000);
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

std::vector<FrameSample> frame_samples(const std::vector<std::pair<double, double>>& scores,
                                       const std::vector<std::pair<double, double>>& lumas) {
  std::vector<FrameSample> out;
  out.reserve(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // Scores and lumas are paired by index, and the time comes from the score. A frame with no
    // luma reading counts as fully bright (100), so it never makes a scene dark.
    const double luma = i < lumas.size() ? lumas[i].second : 100.0;
    out.push_back(FrameSample{seconds_to_ms(scores[i].first), scores[i].second, luma});
  }
  return out;
}

std::vector<AudioWindow> audio_windows(const std::vector<std::pair<double, double>>& levels) {
  std::vector<AudioWindow> out;
  out.reserve(levels.size());
  for (const auto& [seconds, level] : levels) {
    out.push_back(AudioWindow{seconds_to_ms(seconds), std::max(level, kFloorDb)});
  }
  return out;
}

// Bounds come out of three passes: cut points, splitting of long gaps, then merging of short
// pieces. Example: cuts at 2000 and 10000 ms in an 11000 ms recording give 0, 2000, 10000, 11000.
// Then 2000 is dropped for being under 3000 ms after 0, 11000 is kept as the end, and the 1000 ms
// last scene causes 10000 to be erased, leaving one scene from 0 to 11000. A zero duration gives
// the single bound 0 and so no scenes.
std::vector<std::uint64_t> scene_bounds(const std::vector<FrameSample>& frames, std::uint64_t duration_ms) {
  // Cut points in frame order; one not above its predecessor is dropped.
  std::vector<std::uint64_t> cuts{0};
  for (const auto& frame : frames) {
    if (frame.change >= kCutChange && frame.ms > 0 && frame.ms < duration_ms && frame.ms > cuts.back()) {
      cuts.push_back(frame.ms);
    }
  }
  // The end of the recording becomes the final bound whenever it lies past the last cut.
  if (duration_ms > cuts.back()) cuts.push_back(duration_ms);

  std::vector<std::uint64_t> split{cuts.front()};
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    const std::uint64_t a = cuts[i - 1];
    const std::uint64_t gap = cuts[i] - a;
    // Ceiling division: a 100000 ms gap becomes 3 pieces ending at a+33333, a+66666 and a+100000.
    const std::uint64_t pieces = std::max<std::uint64_t>(1, (gap + kLongestSceneMs - 1) / kLongestSceneMs);
    for (std::uint64_t piece = 1; piece <= pieces; ++piece) split.push_back(a + gap * piece / pieces);
  }

  std::vector<std::uint64_t> bounds{split.front()};
  for (std::size_t i = 1; i < split.size(); ++i) {
    if (split[i] == duration_ms || split[i] >= bounds.back() + kShortestSceneMs) bounds.push_back(split[i]);
  }
  // A final scene that is too short is merged into the scene before it by erasing their shared
  // bound; the merged scene can then be longer than kLongestSceneMs.
  if (bounds.size() >= 3 && bounds[bounds.size() - 1] - bounds[bounds.size() - 2] < kShortestSceneMs) {
    bounds.erase(bounds.end() - 2);
  }
  return bounds;
}

std::vector<SceneMeasures> measure_scenes(const std::vector<std::uint64_t>& bounds,
                                          const std::vector<FrameSample>& frames,
                                          const std::vector<AudioWindow>& audio) {
  std::vector<SceneMeasures> out;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    SceneMeasures scene;
    scene.start_ms = bounds[i - 1];
    scene.end_ms = bounds[i];
    // Scenes are half-open, so a sample exactly on a bound belongs to the later scene, and a
    // sample at the recording end belongs to none.
    const auto inside = [&](std::uint64_t ms) { return scene.start_ms <= ms && ms < scene.end_ms; };

    double level_sum = 0;
    double peak = kFloorDb;
    std::size_t windows = 0;
    for (const auto& window : audio) {
      if (!inside(window.ms)) continue;
      level_sum += window.level;
      peak = windows == 0 ? window.level : std::max(peak, window.level);
      ++windows;
    }
    double change_sum = 0;
    double luma_sum = 0;
    std::size_t samples = 0;
    for (const auto& frame : frames) {
      if (!inside(frame.ms)) continue;
      change_sum += frame.change;
      luma_sum += frame.luma;
      ++samples;
    }
    // Scenes with no readings get neutral fallbacks: silence for audio, and no change with full
    // brightness for video.
    scene.mean_level = mean(level_sum, windows, kFloorDb);
    scene.peak_level = peak;
    scene.mean_change = mean(change_sum, samples, 0.0);
    scene.mean_luma = mean(luma_sum, samples, 100.0);
    out.push_back(scene);
  }
  return out;
}

// Audio and motion are rated against the whole recording, using the 10th and 90th percentiles of
// scene mean levels and the 90th percentile of mean change. Example: a mean of −30 dB between p10
// −50 and p90 −20 gives 0.7·20/30 ≈ 0.467; a peak of −15 between −42 and −12 gives 0.3·27/30 =
// 0.27, so audio ≈ 0.737. A change of 0.1 against m90 0.2 gives motion 0.5, and a 4000 ms scene
// gives length 0.5. The score is 0.05 + 0.175 + 0.405 ≈ 0.63.
std::vector<SceneRating> rate_scenes(const std::vector<SceneMeasures>& scenes) {
  std::vector<double> levels;
  std::vector<double> changes;
  for (const auto& scene : scenes) {
    levels.push_back(scene.mean_level);
    changes.push_back(scene.mean_change);
  }
  const double p10 = percentile(levels, 0.1);
  const double p90 = percentile(levels, 0.9);
  const double m90 = percentile(changes, 0.9);

  std::vector<SceneRating> out;
  out.reserve(scenes.size());
  for (const auto& scene : scenes) {
    SceneRating rating;
    rating.audio =
        spread_part(scene.mean_level, p10, p90, 0.7) + spread_part(scene.peak_level, p10 + 8, p90 + 8, 0.3);
    // The 0.02 floor keeps a nearly still recording from rating tiny changes as full motion.
    rating.motion = clamp01(scene.mean_change / std::max(m90, 0.02));
    const double length = std::min(static_cast<double>(scene.end_ms - scene.start_ms) / 8000.0, 1.0);
    // The weights add up to 1, so the score stays within 0…1.
    rating.score = 0.1 * length + (0.35 * rating.motion + 0.55 * rating.audio);
    rating.dark = scene.mean_luma < 22;
    rating.still_quiet = rating.motion < 0.25 && scene.mean_level < -52;
    out.push_back(rating);
  }
  return out;
}

// Highest score first; the stable sort keeps equal scores in their incoming order, which is scene
// order when called from choose_scenes.
std::vector<std::size_t> sort_scene_candidates(std::vector<std::size_t> positions,
                                               const std::vector<SceneRating>& ratings) {
  std::stable_sort(positions.begin(), positions.end(),
                   [&](std::size_t a, std::size_t b) { return ratings[a].score > ratings[b].score; });
  return positions;
}

std::vector<bool> select_scenes(const std::vector<std::size_t>& sorted_candidates,
                                const std::vector<SceneMeasures>& scenes, std::uint64_t target_ms) {
  // The budget allows 4% over the target; for example, 60000 ms gives 62400 ms.
  const std::uint64_t budget = target_ms + target_ms / 25;
  std::vector<bool> kept(scenes.size(), false);
  std::uint64_t total = 0;
  for (const std::size_t position : sorted_candidates) {
    const std::uint64_t length = scenes[position].end_ms - scenes[position].start_ms;
    // A scene that would overflow the budget is skipped, but later, lower-scoring, shorter scenes
    // can still fill the remaining room.
    if (total + length > budget) continue;
    kept[position] = true;
    total += length;
  }
  return kept;
}

// Dark is reported ahead of quiet-and-still. Scenes with either flag are never candidates in
// choose_scenes, so the `kept` check only decides the reason for the other scenes.
std::string_view scene_reason(const SceneRating& rating, bool kept) {
  if (rating.dark) return "Imagen muy oscura";
  if (rating.still_quiet) return "Silencio y sin movimiento";
  if (!kept) return "Menos importante que las elegidas";
  // Audio and motion use the same 0.7 threshold.
  const bool loud = rating.audio >= 0.7;
  const bool moving = rating.motion >= 0.7;
  if (loud && moving) return "Mucho sonido y movimiento";
  if (loud) return "Mucho sonido o voz";
  if (moving) return "Mucho movimiento";
  return "Escena equilibrada";
}

std::vector<SmartScene> choose_scenes(const std::vector<FrameSample>& frames,
                                      const std::vector<AudioWindow>& audio, std::uint64_t duration_ms,
                                      std::uint64_t target_ms) {
  // Measures, ratings and kept flags all follow the scene order produced by scene_bounds, so index
  // i refers to the same scene in each.
  const auto measures = measure_scenes(scene_bounds(frames, duration_ms), frames, audio);
  const auto ratings = rate_scenes(measures);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    if (!ratings[i].dark && !ratings[i].still_quiet) candidates.push_back(i);
  }
  const auto kept = select_scenes(sort_scene_candidates(std::move(candidates), ratings), measures, target_ms);

  std::vector<SmartScene> out;
  out.reserve(measures.size());
  for (std::size_t i = 0; i < measures.size(); ++i) {
    SmartScene scene;
    // Indexes shown to callers start at 1.
    scene.index = static_cast<std::uint32_t>(i + 1);
    scene.start_ms = measures[i].start_ms;
    scene.end_ms = measures[i].end_ms;
    // The 0…1 score is shown as a whole number from 0 to 100.
    scene.score = static_cast<std::uint32_t>(std::clamp(std::round(100 * ratings[i].score), 0.0, 100.0));
    scene.kept = kept[i];
    scene.reason = std::string(scene_reason(ratings[i], kept[i]));
    out.push_back(std::move(scene));
  }
  return out;
}

}  // namespace lumivane::media
