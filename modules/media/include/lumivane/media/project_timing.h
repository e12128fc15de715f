#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lumivane/media/project_document.h"

// Where the clips of a project sit in time, and the track limits a project must keep. Pure functions.
namespace lumivane::media {

// At most this many tracks of each family: pictures ("video" and "overlay"), sound, titles.
inline constexpr std::size_t kTrackLimit = 50;

// Where one main-track clip starts and how long it lasts, in ms.
struct MainSlot {
  std::uint64_t start_ms = 0;
  std::uint64_t length_ms = 0;

  friend bool operator==(const MainSlot&, const MainSlot&) = default;
};

// Main-track clips play one after another; a clip with a transition (other than "cut") overlaps the one
// before it by min(transition, half the previous clip, half this clip), never starting before 0.
std::vector<MainSlot> main_layout(const std::vector<Clip>& clips);

// The first "video" track, or none.
const Track* main_track(const std::vector<Track>& tracks);

// The latest end of any clip: main-track clips by main_layout, the others at startMs + durationMs. Hidden
// and muted tracks and disabled clips count.
std::uint64_t project_duration_ms(const std::vector<Track>& tracks);

// The number of clips over every track.
std::uint32_t project_clip_count(const std::vector<Track>& tracks);

// None, or the refusal of the first family over kTrackLimit: "caben hasta 50 pistas de video y capas", "...
// de audio", "... de texto".
std::optional<std::string_view> check_track_limits(const std::vector<Track>& tracks);

}  // namespace lumivane::media
