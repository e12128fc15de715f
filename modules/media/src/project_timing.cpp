/*
 * Works out project timing from tracks. The first video track is laid back to back, with non-cut
 * transitions pulling each clip earlier to overlap the one before it. Every other track uses each
 * clip's own start. The project length is the furthest clip end over all tracks. Also counts clips
 * and checks per-kind track counts against kTrackLimit.
 */
#include "lumivane/media/project_timing.h"

#include <algorithm>
#include <cstdint>

namespace lumivane::media {
namespace {

// Ends of clips placed near the top of the range stay at the top instead of wrapping to a short length.
std::uint64_t end_of(std::uint64_t start, std::uint64_t length) {
  std::uint64_t end = 0;
  return __builtin_add_overflow(start, length, &end) ? UINT64_MAX : end;
}

}  // namespace

// Each start is the previous end minus an overlap capped at the transition length and at half of
// either clip. For example, clips of 4000 and 3000 ms with a 2000 ms dissolve on the second give
// an overlap of min(2000, 2000, 1500) = 1500, so the second starts at 2500 and the cursor moves to
// 5500. The first clip's transition is ignored.
std::vector<MainSlot> main_layout(const std::vector<Clip>& clips) {
  std::vector<MainSlot> slots;
  slots.reserve(clips.size());
  std::uint64_t cursor = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& clip = clips[i];
    std::uint64_t overlap = 0;
    if (i > 0 && clip.transition && clip.transition->kind != "cut") {
      overlap = std::min({clip.transition->duration_ms, slots.back().length_ms / 2, clip.duration_ms / 2});
    }
    // An overlap larger than the elapsed time clamps the start to zero instead of wrapping below
    // it.
    const std::uint64_t start = overlap > cursor ? 0 : cursor - overlap;
    slots.push_back(MainSlot{start, clip.duration_ms});
    cursor = end_of(start, clip.duration_ms);
  }
  return slots;
}

// Only the first Video track is the main one; later Video tracks are timed like overlays.
const Track* main_track(const std::vector<Track>& tracks) {
  for (const Track& track : tracks) {
    if (track.kind == TrackKind::Video) return &track;
  }
  return nullptr;
}

std::uint64_t project_duration_ms(const std::vector<Track>& tracks) {
  std::uint64_t longest = 0;
  const Track* main = main_track(tracks);
  for (const Track& track : tracks) {
    if (&track == main) {
      const auto slots = main_layout(track.clips);
      // The last slot ends furthest, because starts never move backwards by more than half the
      // previous clip.
      if (!slots.empty()) longest = std::max(longest, end_of(slots.back().start_ms, slots.back().length_ms));
      continue;
    }
    for (const Clip& clip : track.clips) longest = std::max(longest, end_of(clip.start_ms, clip.duration_ms));
  }
  return longest;
}

std::uint32_t project_clip_count(const std::vector<Track>& tracks) {
  std::uint32_t count = 0;
  for (const Track& track : tracks) count += static_cast<std::uint32_t>(track.clips.size());
  return count;
}

// Video and Overlay tracks share one count. Each kind is reported only when it has more than
// kTrackLimit tracks, and the first kind over the limit in the order below wins.
std::optional<std::string_view> check_track_limits(const std::vector<Track>& tracks) {
  std::size_t pictures = 0;
  std::size_t sound = 0;
  std::size_t titles = 0;
  for (const Track& track : tracks) {
    switch (track.kind) {
      case TrackKind::Video:
      case TrackKind::Overlay:
        ++pictures;
        break;
      case TrackKind::Audio:
        ++sound;
        break;
      case TrackKind::Text:
        ++titles;
        break;
    }
  }
  if (pictures > kTrackLimit) return "caben hasta 50 pistas de video y capas";
  if (sound > kTrackLimit) return "caben hasta 50 pistas de audio";
  if (titles > kTrackLimit) return "caben hasta 50 pistas de texto";
  return std::nullopt;
}

}  // namespace lumivane::media
