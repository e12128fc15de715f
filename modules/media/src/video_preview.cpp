#include "video_preview.h"

namespace lumivane::media {

std::optional<std::vector<std::uint8_t>> video_preview_frame(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace lumivane::media
