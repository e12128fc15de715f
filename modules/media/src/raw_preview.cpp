/*
 * Reads embedded previews from raw photo files, first as TIFF-style embedded JPEGs and then as
 * CR3. The path overloads open the file, log and report Unreadable on failure, and hand the open
 * source to the source-based readers.
 */
#include "lumivane/media/raw_preview.h"

#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/media/byte_source.h"
#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/raw_walkers.h"

namespace lumivane::media {

tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> tiff_embedded_preview(
    const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) {
    LV_LOG_WARN("lumivane_media::preview", "raw source unreadable", {"kind", core::io_error_kind(file.error())});
    return tl::make_unexpected(PreviewUnavailable::Unreadable);
  }
  // The picture is dropped: callers decode the bytes again where they need it, under the same bounds.
  return tiff_embedded_preview(
      *file, [](std::span<const std::uint8_t> bytes) { return decode_jpeg_bounded(bytes).has_value(); });
}

// Takes the same open-and-log path as the TIFF reader but under its own log target.
tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> cr3_preview(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) {
    LV_LOG_WARN("lumivane_media::cr3", "cr3 source unreadable", {"kind", core::io_error_kind(file.error())});
    return tl::make_unexpected(PreviewUnavailable::Unreadable);
  }
  return cr3_preview(*file);
}

tl::expected<std::vector<std::uint8_t>, PreviewUnavailable> raw_preview(const std::filesystem::path& path) {
  auto tiff = tiff_embedded_preview(path);
  // A found preview or any failure other than NoEmbeddedPreview is final, so an unreadable file is
  // not opened a second time for CR3.
  if (tiff || tiff.error() != PreviewUnavailable::NoEmbeddedPreview) return tiff;
  return cr3_preview(path);
}

}  // namespace lumivane::media
