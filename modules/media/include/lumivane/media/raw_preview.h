#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// The JPEG that a camera raw file carries: the TIFF-structured route first, then the CR3 route when the file
// is not TIFF-structured. Answers NO_EMBEDDED_PREVIEW, UNDECODABLE or UNREADABLE when there is none.
tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> raw_preview(const std::filesystem::path& path);

}  // namespace lumivane::media
