#pragma once

#include <cstdint>
#include <optional>
#include <system_error>

#include <tl/expected.hpp>

#include "lumivane/media/byte_source.h"

namespace lumivane::media {

// Where the EXIF data (a TIFF header and its directories) lies inside a file.
struct ExifLocation {
  std::uint64_t offset;
  std::uint64_t length;
};

// Recognises the container by its first bytes (TIFF, JPEG, PNG, HEIF family, WebP) and finds its EXIF data,
// reading only the container's header structures. Nothing when the container is unknown, damaged or carries
// no EXIF; an error only for a failing read.
tl::expected<std::optional<ExifLocation>, std::error_code> locate_exif(ByteSource& source);

}  // namespace lumivane::media
