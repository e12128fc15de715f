#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// Where compressed bytes come from: a memory span, or a descriptor read through an 8 KiB buffer.
struct JpegInput {
  std::span<const std::uint8_t> bytes;  // used when fd < 0
  int fd = -1;
};

struct JpegLimits {
  std::uint64_t header_memory = 0;  // decoder memory while reading the header
  std::uint32_t max_side = 0;       // 0: no limit
  std::uint64_t max_pixels = 0;     // 0: no limit
  std::uint64_t decode_memory = 0;  // decoder memory plus the bytes the caller keeps
};

enum class JpegStreamStatus { Ok, Undecodable, Dimensions, Limited };

struct JpegStreamResult {
  JpegStreamStatus status = JpegStreamStatus::Ok;
  std::string message;  // the decoder's text on failure
};

// Decodes to 8-bit grey or RGB rows. `on_header` receives the picture's size and layout (pixels empty) and
// answers how many bytes the caller will keep for it; when that leaves nothing of decode_memory the decode
// stops as Limited. `on_row` then receives each row in order.
JpegStreamResult decode_jpeg_rows(const JpegInput& input, const JpegLimits& limits,
                                  const std::function<std::uint64_t(const DecodedImage& header)>& on_header,
                                  const std::function<void(const std::uint8_t* row)>& on_row);

}  // namespace lumivane::media

#include <tl/expected.hpp>

namespace lumivane::media {

// decode_embedded_jpeg with the rows handed on as they are decoded instead of kept: the same limits, the same
// outcome and the same warning.
tl::expected<void, PreviewUnavailable> stream_embedded_jpeg(
    std::span<const std::uint8_t> bytes, const std::function<void(const DecodedImage& header)>& on_header,
    const std::function<void(const std::uint8_t* row)>& on_row);

}  // namespace lumivane::media
