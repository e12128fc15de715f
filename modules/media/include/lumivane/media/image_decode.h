#pragma once

#include <filesystem>

#include <tl/expected.hpp>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// Decodes a JPEG, PNG, TIFF or WebP file (first frame of an animation), recognised by its first bytes, never
// by its name. A file that cannot be opened answers UNREADABLE (warning "preview source unreadable"); an
// unknown format, a decoding failure or a picture over 512 MiB answers UNDECODABLE (warning "preview decode
// failed"). 16-bit and float samples are kept as they are.
tl::expected<DecodedImage, PreviewUnavailable> decode_standard_image(const std::filesystem::path& path);

}  // namespace lumivane::media
