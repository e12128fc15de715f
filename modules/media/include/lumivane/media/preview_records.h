#pragma once

#include <cstdint>

namespace lumivane::media {

// Why there is no preview.
enum class PreviewUnavailable : std::uint8_t {
  NoEmbeddedPreview = 0,
  Undecodable = 1,
  Unreadable = 2,
  NotAStill = 3
};

}  // namespace lumivane::media
