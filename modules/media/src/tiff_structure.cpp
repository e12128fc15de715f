/*
 * Parses the fixed parts of TIFF structure: the 8-byte header, the byte size of each field type,
 * and the 12-byte directory entry, each read in the byte order the header names.
 */
#include "tiff_structure.h"

#include <algorithm>

namespace lumivane::media {

std::optional<TiffHeader> parse_tiff_header(std::span<const std::uint8_t, 8> bytes) {
  ByteOrder order;
  // 'II' selects little-endian and 'MM' big-endian reading; the 16-bit magic and the 32-bit
  // first-directory offset follow in that order.
  if (bytes[0] == 'I' && bytes[1] == 'I') {
    order = ByteOrder::Little;
  } else if (bytes[0] == 'M' && bytes[1] == 'M') {
    order = ByteOrder::Big;
  } else {
    return std::nullopt;
  }
  return TiffHeader{order, load_u16(bytes.data() + 2, order), load_u32(bytes.data() + 4, order)};
}

unsigned tiff_type_size(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kFloat:
    case kIfd:
      return 4;
    case kRational:
    case kSRational:
    case kDouble:
      return 8;
    default:
      // Unknown types give 0.
      return 0;
  }
}

IfdEntry parse_ifd_entry(const std::uint8_t* bytes, ByteOrder order) {
  IfdEntry entry{};
  entry.tag = load_u16(bytes, order);
  entry.type = load_u16(bytes + 2, order);
  entry.count = load_u32(bytes + 4, order);
  // The four value bytes are kept raw as well as read as one 32-bit number, so short values can be
  // read from them in file order.
  std::copy(bytes + 8, bytes + 12, entry.value.begin());
  entry.value_offset = load_u32(bytes + 8, order);
  return entry;
}

}  // namespace lumivane::media
