#pragma once

#include <optional>
#include <string_view>

namespace lumivane::core {

enum class VideoMarkKind { Frame, Range };

// "FRAME" or "RANGE", case-sensitive; anything else is no kind.
std::optional<VideoMarkKind> parse_mark_kind(std::string_view text);

// "FRAME" or "RANGE".
std::string_view mark_kind_text(VideoMarkKind kind);

}  // namespace lumivane::core
