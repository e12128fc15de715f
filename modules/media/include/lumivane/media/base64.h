#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::media {

// Standard base64 (A-Z a-z 0-9 + /) with "=" padding; empty input gives empty text.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Trailing "=" are removed first, so padded and unpadded texts decode alike; bits left over at the end are
// dropped. Any character outside the alphabet (white space, line ends, "-", "_", an inner "=") gives empty
// bytes: there is no error value.
std::vector<std::uint8_t> decode_base64(std::string_view text);

}  // namespace lumivane::media
