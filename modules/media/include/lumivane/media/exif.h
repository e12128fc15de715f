#pragma once

#include <filesystem>
#include <system_error>

#include <tl/expected.hpp>

#include "lumivane/core/ipc_error.h"
#include "lumivane/core/media_metadata.h"
#include "lumivane/media/byte_source.h"

namespace lumivane::media {

// The capture metadata of a still from its EXIF data (TIFF-structured files, JPEG, PNG eXIf, HEIF, WebP).
// Failure classes, decided once here:
// - the file cannot be opened: warning "still metadata unreadable" (field `kind`), LocalResource error;
// - a read fails while the EXIF data is being read: warning "still metadata parse failed" (field `source`),
//   LocalResource error;
// - an unknown container, damaged structure, no EXIF data or only blank values: the empty record, no log;
// - one tag missing, of another type or unreadable: that field absent.
tl::expected<core::StillMetadata, core::IpcError> read_still_metadata(const std::filesystem::path& path);

// The same over any byte source, without logging: the record, or the failing read's error.
tl::expected<core::StillMetadata, std::error_code> read_still_metadata(ByteSource& source);

}  // namespace lumivane::media
