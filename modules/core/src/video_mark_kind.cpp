/*
 * Converts VideoMarkKind to and from "FRAME" and "RANGE". Parsing is exact and case-sensitive,
 * while formatting writes any value other than Range as FRAME.
 */
#include "lumivane/core/video_mark_kind.h"

namespace lumivane::core {

std::optional<VideoMarkKind> parse_mark_kind(std::string_view text) {
  if (text == "FRAME") return VideoMarkKind::Frame;
  if (text == "RANGE") return VideoMarkKind::Range;
  return std::nullopt;
}

std::string_view mark_kind_text(VideoMarkKind kind) {
  return kind == VideoMarkKind::Range ? "RANGE" : "FRAME";
}

}  // namespace lumivane::core
