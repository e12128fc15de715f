#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// Quality used for previews and for pictures sent to the AI service.
inline constexpr std::uint8_t kPreviewJpegQuality = 82;

// Appends a baseline JPEG of `image` to `sink`: JFIF 1.02 header (density 1x1, no unit, no thumbnail),
// Y/Cb/Cr with ids 1/2/3 and no chroma subsampling, the example tables of ITU-T T.81 Annex K scaled by
// `quality` the way the IJG library scales them (0 counts as 1), the standard Huffman tables, no restart
// markers and no other marker. Every pixel is taken as 8-bit RGB (see to_rgb8). Width and height must lie
// in 1..65535; on failure the sink holds what it held before and the error is an English text for the log.
tl::expected<void, std::string> encode_jpeg(std::vector<std::uint8_t>& sink, std::uint8_t quality,
                                            const DecodedImage& image);

// Why JPEG bytes did not decode under the bounds of decode_jpeg_bounded.
enum class JpegDecodeError : std::uint8_t {
  Dimensions,   // the declared size is over the limits; nothing was decoded
  Limited,      // the decoder reached its memory or size limit while decoding
  Undecodable,  // anything else
};

// "Dimensions", "Limited", "Undecodable".
std::string_view jpeg_decode_error_name(JpegDecodeError error);

// Decodes JPEG bytes to 8-bit grey or RGB. A declared width or height over 16384, or more than 100,000,000
// pixels, is Dimensions; a picture that would need more than 256 MiB is Limited; any other failure
// Undecodable.
tl::expected<DecodedImage, JpegDecodeError> decode_jpeg_bounded(std::span<const std::uint8_t> bytes);

// decode_jpeg_bounded for JPEG taken out of a raw file or a video frame; a failure is logged as the warning
// "embedded preview decode failed" with the reason name and answers UNDECODABLE.
tl::expected<DecodedImage, PreviewUnavailable> decode_embedded_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace lumivane::media
