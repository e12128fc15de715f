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

// The TIFF-structured route (DNG, CR2, NEF, ARW, ...): the largest embedded JPEG that decodes. A file that
// cannot be opened is logged as "raw source unreadable" with its `kind` and answers UNREADABLE.
tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> tiff_embedded_preview(
    const std::filesystem::path& path);

// The CR3 route: the longest JPEG in the box payloads, not decoded. A file that cannot be opened is logged as
// "cr3 source unreadable" with its `kind` and answers UNREADABLE.
tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> cr3_preview(const std::filesystem::path& path);

}  // namespace lumivane::media
