#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include <tl/expected.hpp>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// Pictures needing more than this are refused as undecodable.
inline constexpr std::uint64_t kMaxPictureBytes = 512ull << 20;

// Decodes a JPEG, PNG, TIFF or WebP file and hands its rows, top to bottom, to `on_row` after `on_header` has
// seen the picture's size and layout (pixels empty). JPEG is streamed, so its picture is never held whole;
// the other formats are decoded whole first. Failures and their log lines are those of decode_standard_image.
tl::expected<void, PreviewUnavailable> decode_standard_rows(
    const std::filesystem::path& path, const std::function<void(const DecodedImage& header)>& on_header,
    const std::function<void(const std::uint8_t* row)>& on_row);

// The decoders of the formats other than JPEG; each reads from the descriptor's start and answers the picture
// or the decoder's English message.
tl::expected<DecodedImage, std::string> decode_png_fd(int fd);
tl::expected<DecodedImage, std::string> decode_tiff_fd(int fd);
tl::expected<DecodedImage, std::string> decode_webp_fd(int fd, std::uint64_t file_size);

}  // namespace lumivane::media
