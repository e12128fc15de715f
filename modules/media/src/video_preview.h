#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumivane::media {

// The JPEG bytes of a video's frame at 1 s, grabbed by FFmpeg into a private scratch folder that is removed
// afterwards; nothing on any failure.
std::optional<std::vector<std::uint8_t>> video_preview_frame(const std::filesystem::path& video);

}  // namespace lumivane::media
