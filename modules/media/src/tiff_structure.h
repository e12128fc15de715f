#pragma once

// The byte-order and directory-entry reading that the EXIF reader and the raw-preview walk share.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace lumivane::media {

enum class ByteOrder : bool { Little, Big };

inline std::uint16_t load_u16(const std::uint8_t* p, ByteOrder order) {
  return order == ByteOrder::Big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                                 : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

inline std::uint32_t load_u32(const std::uint8_t* p, ByteOrder order) {
  return order == ByteOrder::Big
             ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
             : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

inline std::uint64_t load_u64_big(const std::uint8_t* p) {
  return std::uint64_t{load_u32(p, ByteOrder::Big)} << 32 | load_u32(p + 4, ByteOrder::Big);
}

// The 8-byte header of a TIFF-structured file: byte order, the magic number (42 for classic TIFF) and the
// offset of the first directory.
struct TiffHeader {
  ByteOrder order;
  std::uint16_t magic;
  std::uint32_t first_ifd;
};

// Nothing when the first two bytes are neither "II" nor "MM".
std::optional<TiffHeader> parse_tiff_header(std::span<const std::uint8_t, 8> bytes);

// TIFF field types used here.
enum TiffType : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
  kIfd = 13,
};

// Bytes of one element of a type; 0 for a type this reader does not know.
unsigned tiff_type_size(std::uint16_t type);

inline constexpr std::size_t kIfdEntrySize = 12;

// One 12-byte directory entry. `value` holds the four bytes of the value field as stored: the value itself
// when it fits, else (read as `value_offset`) where it lies.
struct IfdEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::array<std::uint8_t, 4> value;
  std::uint32_t value_offset;
};

IfdEntry parse_ifd_entry(const std::uint8_t* bytes, ByteOrder order);

}  // namespace lumivane::media
