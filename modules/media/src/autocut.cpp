/*
 * Builds a three-track slideshow project from a list of photos and settings, with every timing
 * derived from the tempo. The project opens with a dark colour card, shows each chosen photo with
 * a camera move and a cycling transition, and closes with a card that fades to black. Title clips
 * on a second track line up with the opening and closing cards. A looping music clip, added only
 * when a music path is given, spans the main track's end as computed by main_layout.
 */
#include "lumivane/media/autocut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "lumivane/media/project_timing.h"

namespace lumivane::media {
namespace {

constexpr std::string_view kCardColor = "#0b1020";

// Whole milliseconds, halves away from zero, negatives to 0.
std::uint64_t whole_ms(double value) {
  const double rounded = std::round(value);
  return rounded <= 0.0 ? 0 : static_cast<std::uint64_t>(rounded);
}

// Subtraction that stops at 0 instead of wrapping around, used wherever a bar may be shorter than
// what is taken from it.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// Camera moves by position modulo 6: start and end of each photo (scale, x, y).
constexpr std::array<std::array<double, 6>, 6> kMoves = {{
    {1.0, 0, 0, 1.18, 0.15, -0.1},
    {1.2, -0.1, 0.1, 1.0, 0, 0},
    {1.22, -0.8, 0, 1.22, 0.8, 0},
    {1.22, 0.8, 0, 1.22, -0.8, 0},
    {1.0, 0, 0, 1.25, -0.2, 0.2},
    {1.2, 0, 0.7, 1.2, 0, -0.7},
}};

constexpr std::array<std::string_view, 8> kTransitions = {
    "fade", "slideleft", "circleopen", "dissolve", "smoothleft", "zoomin", "wiperight", "fadeblack"};

Track new_track(std::string id, TrackKind kind, std::string name) {
  Track track;
  track.id = std::move(id);
  track.kind = kind;
  track.name = std::move(name);
  return track;
}

Clip new_clip(std::string id, ClipKind kind, std::uint64_t start_ms, std::uint64_t duration_ms) {
  Clip clip;
  clip.id = std::move(id);
  clip.kind = kind;
  clip.start_ms = start_ms;
  clip.duration_ms = duration_ms;
  return clip;
}

Clip card(std::string id, std::uint64_t bar) {
  Clip clip = new_clip(std::move(id), ClipKind::Color, 0, bar);
  clip.color = std::string(kCardColor);
  return clip;
}

Clip title_clip(std::string id, std::uint64_t start_ms, std::uint64_t duration_ms, std::string content,
                double size, double y, std::string anim) {
  Clip clip = new_clip(std::move(id), ClipKind::Text, start_ms, duration_ms);
  TextSpec text;
  text.content = std::move(content);
  text.size = size;
  text.color = "#ffffff";
  text.x = 0.5;
  text.y = y;
  text.anim = std::move(anim);
  clip.text = std::move(text);
  return clip;
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

Project autocut_project(const std::vector<AutoPhoto>& photos, const AutoCutSettings& settings) {
  // At 120 bpm: beat 500, bar 2000, transition 500. With a 30,000 ms target, room is 26,000 (two
  // bars set aside for the cards), overlap 500, step 1,500 and fits 17.
  const std::uint32_t bpm = std::clamp<std::uint32_t>(settings.bpm, 40, 200);
  const double beat = 60'000.0 / bpm;
  const std::uint64_t bar = whole_ms(4 * beat);
  const std::uint64_t transition_ms = std::clamp<std::uint64_t>(whole_ms(beat), 400, 1200);
  const std::uint64_t room = std::max(minus_or_zero(settings.target_ms, 2 * bar), bar);
  const std::uint64_t overlap = std::min(bar / 2, transition_ms);
  const std::uint64_t step = bar > overlap ? bar - overlap : 1;
  const std::uint64_t fits = std::max<std::uint64_t>(room / step, 1);

  std::vector<const AutoPhoto*> taken;
  // When there are more photos than fit, indices i * size / fits are taken, spread evenly from the
  // first photo; with 40 photos and 17 places these are 0, 2, 4, 7, ...
  if (photos.size() > fits) {
    for (std::uint64_t i = 0; i < fits; ++i) taken.push_back(&photos[i * photos.size() / fits]);
  } else {
    for (const AutoPhoto& photo : photos) taken.push_back(&photo);
  }
  const double share =
      static_cast<double>(room) / static_cast<double>(std::max<std::size_t>(taken.size(), 1));
  // Each photo lasts a whole number of beats, from 4 to 12. With 17 photos: share is about 1,529,
  // (500 + 1,529) / 500 rounds to 4, so photo_ms is 2,000.
  const double beats = std::clamp(std::round((static_cast<double>(transition_ms) + share) / beat), 4.0, 12.0);
  const std::uint64_t photo_ms = whole_ms(beats * beat);

  Track main = new_track("main", TrackKind::Video, "Video");
  main.clips.push_back(card("open", bar));
  for (std::size_t i = 0; i < taken.size(); ++i) {
    Clip clip = new_clip("p" + std::to_string(i), ClipKind::Photo, 0, photo_ms);
    clip.asset_id = taken[i]->asset_id;
    clip.label = taken[i]->file_name;
    const auto& move = kMoves[i % kMoves.size()];
    clip.keyframes = {Keyframe{0, move[0], move[1], move[2]}, Keyframe{photo_ms, move[3], move[4], move[5]}};
    clip.effect = settings.effect;
    clip.transition = Transition{std::string(kTransitions[i % kTransitions.size()]), transition_ms};
    main.clips.push_back(std::move(clip));
  }
  Clip close = card("close", bar);
  close.transition = Transition{"fadeblack", transition_ms};
  main.clips.push_back(std::move(close));

  // The "thanks" title starts 500 ms into the last slot, and the music clip runs to the end of
  // that slot.
  const auto slots = main_layout(main.clips);
  const std::uint64_t close_start = slots.empty() ? 0 : slots.back().start_ms;
  const std::uint64_t main_end = slots.empty() ? 0 : slots.back().start_ms + slots.back().length_ms;

  Track titles = new_track("titles", TrackKind::Text, "Títulos");
  // Title lengths are a bar less 900 ms (1,100 ms for the subtitle) and never under 1,500 ms. A
  // 2,000 ms bar therefore gives 1,500, while 40 bpm (6,000 ms bar) gives 5,100.
  titles.clips.push_back(title_clip("title", 500, std::max<std::uint64_t>(1500, minus_or_zero(bar, 900)),
                                    settings.title, 96, 0.45, "slide"));
  // A subtitle that is empty or only whitespace adds no clip.
  if (!blank(settings.subtitle)) {
    titles.clips.push_back(title_clip("subtitle", 900,
                                      std::max<std::uint64_t>(1500, minus_or_zero(bar, 1100)),
                                      settings.subtitle, 44, 0.58, "fade"));
  }
  titles.clips.push_back(title_clip("thanks", close_start + 500,
                                    std::max<std::uint64_t>(1500, minus_or_zero(bar, 900)),
                                    "Gracias por ser parte", 72, 0.5, "fade"));

  Track music = new_track("music", TrackKind::Audio, "Música");
  if (settings.music_path) {
    Clip clip = new_clip("music", ClipKind::Audio, 0, main_end);
    clip.path = settings.music_path;
    clip.volume = 0.85;
    clip.fade_out_ms = 3000;
    clip.loop_audio = true;
    music.clips.push_back(std::move(clip));
  }

  Project project;
  project.name = settings.title;
  project.width = settings.width;
  project.height = settings.height;
  project.fps = settings.fps;
  project.fade_in_ms = 600;
  project.fade_out_ms = 1500;
  project.tracks = {std::move(main), std::move(titles), std::move(music)};
  return project;
}

}  // namespace lumivane::media
