#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lumivane/core/identifier.h"
#include "lumivane/core/video_mark_kind.h"

namespace lumivane::core {

// A moment (FRAME) or a range (RANGE) picked on a video, in milliseconds from its start.
struct VideoMark {
  std::string id;  // kept as stored
  Identifier asset_id;
  VideoMarkKind kind = VideoMarkKind::Frame;
  std::uint64_t start_ms = 0;
  std::optional<std::uint64_t> end_ms;  // absent for a frame
  std::string label;
  std::string created_at;  // RFC 3339

  friend bool operator==(const VideoMark&, const VideoMark&) = default;
};

}  // namespace lumivane::core
