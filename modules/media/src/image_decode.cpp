/*
 * Decodes a still image file for previews, either as a stream of rows or as one whole picture.
 * open_still opens the path, following links, and peeks at up to 16 leading bytes to choose JPEG,
 * PNG, TIFF or WebP by signature. An unknown signature fails as Undecodable before any decoder
 * runs. JPEG is always streamed through decode_jpeg_rows under kMaxPictureBytes. The other formats
 * are decoded whole and replayed as rows when rows are wanted. Failures are logged under one
 * target and reduced to PreviewUnavailable: Unreadable for open or read errors, Undecodable for
 * everything else.
 */
#include "lumivane/media/image_decode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "jpeg_stream.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/core/regular_file.h"
#include "pixel_rows.h"
#include "still_rows.h"

namespace lumivane::media {

namespace {

constexpr const char* kTarget = "lumivane_media::preview";

enum class StillFormat { Jpeg, Png, Tiff, Webp, Unknown };

// Each check tests the length first, so a 2-byte file is never read past its end. WebP needs 12
// bytes because its second tag starts at byte 8.
StillFormat recognise(const std::uint8_t* b, std::size_t n) {
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return StillFormat::Jpeg;
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return StillFormat::Png;
  if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
    return StillFormat::Tiff;
  if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
    return StillFormat::Webp;
  return StillFormat::Unknown;
}

// Up to 16 bytes from the start; nothing on a read error.
std::optional<std::size_t> read_signature(int fd, std::uint8_t* out) {
  std::size_t got = 0;
  // pread at an explicit offset leaves the descriptor's position untouched, so the JPEG source's
  // later sequential reads start where they would have without this peek. A file shorter than 16
  // bytes ends the loop on a zero read, e.g. a 5-byte file yields 5.
  while (got < 16) {
    const ssize_t n = ::pread(fd, out + got, 16 - got, static_cast<off_t>(got));
    // An interrupted read is retried; any other error discards the partial count.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The message is only logged; callers see the Undecodable category alone.
tl::unexpected<PreviewUnavailable> undecodable(std::string_view message) {
  LV_LOG_WARN(kTarget, "preview decode failed", {"error", message});
  return tl::make_unexpected(PreviewUnavailable::Undecodable);
}

struct OpenStill {
  core::RegularFile file;
  StillFormat format;
};

// Open errors are logged with their kind and become Unreadable. A failed signature read also
// becomes Unreadable, but without a log line.
tl::expected<OpenStill, PreviewUnavailable> open_still(const std::filesystem::path& path) {
  auto file = core::RegularFile::open(path, core::FollowLinks::Yes);
  if (!file) {
    LV_LOG_WARN(kTarget, "preview source unreadable", {"kind", core::io_error_kind(file.error())});
    return tl::make_unexpected(PreviewUnavailable::Unreadable);
  }
  std::uint8_t signature[16];
  const auto length = read_signature(file->descriptor(), signature);
  if (!length) return tl::make_unexpected(PreviewUnavailable::Unreadable);
  const StillFormat format = recognise(signature, *length);
  if (format == StillFormat::Unknown) return undecodable("unrecognised image format");
  return OpenStill{std::move(*file), format};
}

// JPEG streamed row by row under the picture budget.
tl::expected<void, PreviewUnavailable> stream_jpeg(int fd,
                                                   const std::function<void(const DecodedImage&)>& on_header,
                                                   const std::function<void(const std::uint8_t*)>& on_row) {
  // Header and decode memory are both capped at kMaxPictureBytes, with no side or pixel-count
  // limit.
  const auto result = decode_jpeg_rows(
      JpegInput{{}, fd}, JpegLimits{kMaxPictureBytes, 0, 0, kMaxPictureBytes},
      [&](const DecodedImage& header) -> std::uint64_t {
        // The picture's total size is checked before any row is decoded. If it is over the budget,
        // the callback answers the full budget, which stops decode_jpeg_rows as Limited without
        // on_header ever being called. If it is within the budget, 0 is answered, leaving the
        // whole budget to the decoder.
        const std::uint64_t picture = std::uint64_t{header.row_bytes()} * header.height;
        if (picture > kMaxPictureBytes) return kMaxPictureBytes;
        on_header(header);
        return 0;
      },
      on_row);
  // Every non-Ok status, Limited and Dimensions included, surfaces as Undecodable, with the
  // decoder's text logged.
  if (result.status != JpegStreamStatus::Ok) return undecodable(result.message);
  return {};
}

tl::expected<DecodedImage, PreviewUnavailable> decode_whole(const OpenStill& still) {
  tl::expected<DecodedImage, std::string> decoded;
  switch (still.format) {
    case StillFormat::Png:
      decoded = decode_png_fd(still.file.descriptor());
      break;
    case StillFormat::Tiff:
      decoded = decode_tiff_fd(still.file.descriptor());
      break;
    // Only WebP reaches this branch, since open_still never returns Unknown and JPEG never comes
    // here. WebP is the one decoder that also takes the file size.
    default:
      decoded = decode_webp_fd(still.file.descriptor(), still.file.size());
      break;
  }
  if (!decoded) {
    LV_LOG_WARN(kTarget, "preview decode failed", {"error", decoded.error()});
    return tl::make_unexpected(PreviewUnavailable::Undecodable);
  }
  return std::move(*decoded);
}

}  // namespace

tl::expected<void, PreviewUnavailable> decode_standard_rows(
    const std::filesystem::path& path, const std::function<void(const DecodedImage& header)>& on_header,
    const std::function<void(const std::uint8_t* row)>& on_row) {
  auto still = open_still(path);
  if (!still) return tl::make_unexpected(still.error());
  if (still->format == StillFormat::Jpeg) return stream_jpeg(still->file.descriptor(), on_header, on_row);
  auto decoded = decode_whole(*still);
  if (!decoded) return tl::make_unexpected(decoded.error());
  // The header goes out with an empty pixel buffer, as on the JPEG path, and the decoded rows are
  // then replayed top to bottom. Callers therefore see the same callback order whichever path
  // runs.
  on_header(DecodedImage{decoded->width, decoded->height, decoded->layout, decoded->sample, {}});
  for (std::uint32_t y = 0; y < decoded->height; ++y) on_row(decoded->row(y));
  return {};
}

tl::expected<DecodedImage, PreviewUnavailable> decode_standard_image(const std::filesystem::path& path) {
  auto still = open_still(path);
  if (!still) return tl::make_unexpected(still.error());
  // Non-JPEG formats are decoded whole directly. JPEG goes through the streaming path, with a
  // RowCollector assembling the rows, so it obeys the same picture budget as decode_standard_rows.
  if (still->format != StillFormat::Jpeg) return decode_whole(*still);
  RowCollector collector;
  auto result = stream_jpeg(
      still->file.descriptor(), [&](const DecodedImage& header) { collector.begin(header); },
      [&](const std::uint8_t* row) { collector.row(row); });
  if (!result) return tl::make_unexpected(result.error());
  return std::move(collector.image);
}

}  // namespace lumivane::media
