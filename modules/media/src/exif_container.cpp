/*
 * Finds where the EXIF TIFF block lies in a TIFF, JPEG, PNG, WebP or HEIF-family file, reading
 * only the container's own structures through a ByteSource. locate_exif checks the first 12 bytes
 * and hands off to one walker per format. jpeg_exif steps over markers to the APP1 Exif segment.
 * chunk_exif walks PNG or RIFF chunks. heif_exif reads the meta box into memory and resolves the
 * Exif item through iinf and iloc, using BoxReader and child_boxes. Each walk is capped by a count
 * or size constant, so malformed or endless input ends in no result, and only a failing read
 * becomes an error.
 */
#include "exif_container.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "tiff_structure.h"

namespace lumivane::media {
namespace {

using Found = tl::expected<std::optional<ExifLocation>, std::error_code>;

// Each walk stops after its cap, so a file made of endless fill bytes or tiny entries gives no
// result instead of a long loop.
constexpr std::uint64_t kMaxSegments = 4096;     // JPEG markers before the picture data
constexpr std::uint64_t kMaxChunks = 65536;      // PNG and WebP chunks
constexpr std::uint64_t kMaxBoxes = 1024;        // top-level boxes of a HEIF file
constexpr std::uint64_t kMaxFtyp = 4096;         // an ftyp box lists a few brands
// The cap bounds the buffer that heif_exif allocates for the meta box.
constexpr std::uint64_t kMaxMeta = 4 * 1048576;  // the meta box is read whole

// The explicit length keeps both NUL bytes; a plain literal would make the view stop at the first
// NUL and hold only four characters.
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

// The sizes are compared first, so a span shorter or longer than the text never matches.
bool equals(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Yields a location only when range_fits accepts offset plus length within the file size, so
// callers can return the result directly.
std::optional<ExifLocation> window(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  if (!range_fits(offset, length, size)) return std::nullopt;
  return ExifLocation{offset, length};
}

// Skips the "Exif\0\0" prefix that some writers put before the TIFF header of PNG and WebP chunks.
tl::expected<ExifLocation, std::error_code> skip_exif_prefix(ByteSource& source, ExifLocation at) {
  // A range too short to hold the prefix is returned unchanged, without a read.
  if (at.length < kExifPrefix.size()) return at;
  std::array<std::uint8_t, 6> head{};
  if (auto read = source.read(at.offset, head); !read) return tl::unexpected(read.error());
  if (!equals(head, kExifPrefix)) return at;
  // For example, a chunk body at 100 of length 50 that starts with the prefix becomes {106, 44}.
  return ExifLocation{at.offset + kExifPrefix.size(), at.length - kExifPrefix.size()};
}

Found jpeg_exif(ByteSource& source) {
  const std::uint64_t size = source.size();
  // The search starts past the two SOI bytes that locate_exif has already matched.
  std::uint64_t pos = 2;
  for (std::uint64_t n = 0; n < kMaxSegments; ++n) {
    std::array<std::uint8_t, 4> head{};
    if (!range_fits(pos, 2, size)) return std::nullopt;
    if (auto read = source.read(pos, std::span(head).first(2)); !read) return tl::unexpected(read.error());
    // Anything other than 0xFF where a marker should start means the stream is not walkable, so
    // the search ends.
    if (head[0] != 0xFF) return std::nullopt;
    const std::uint8_t marker = head[1];
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    // These markers carry no length field, so only the two marker bytes are skipped.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // the picture data starts: no EXIF before
    if (!range_fits(pos, 4, size)) return std::nullopt;
    if (auto read = source.read(pos, head); !read) return tl::unexpected(read.error());
    // The segment length counts its own two bytes but not the marker, so the segment spans pos + 2
    // to pos + 2 + length and a value below 2 is invalid.
    const std::uint16_t length = load_u16(head.data() + 2, ByteOrder::Big);
    if (length < 2 || !range_fits(pos + 2, length, size)) return std::nullopt;
    // For example, an APP1 at 2 with length 4096: the prefix sits at 6, the TIFF data at 12, and
    // its length is 4096 - 2 - 6 = 4088.
    if (marker == 0xE1 && length >= 2 + kExifPrefix.size()) {
      std::array<std::uint8_t, 6> prefix{};
      if (auto read = source.read(pos + 4, prefix); !read) return tl::unexpected(read.error());
      if (equals(prefix, kExifPrefix)) return window(pos + 4 + 6, length - 2u - 6u, size);
    }
    pos += 2 + std::uint64_t{length};
  }
  return std::nullopt;
}

// The EXIF chunk of a PNG (length, then type, big-endian; a CRC after the data; ends at IEND) or of a RIFF
// WebP file (type, then little-endian length; data padded to an even length).
enum class ChunkLayout { Png, Riff };

// pos is the first chunk after the file signature, 8 for PNG and 12 for RIFF.
Found chunk_exif(ByteSource& source, std::uint64_t pos, ChunkLayout layout) {
  const bool png = layout == ChunkLayout::Png;
  const std::uint64_t size = source.size();
  for (std::uint64_t n = 0; n < kMaxChunks && range_fits(pos, 8, size); ++n) {
    std::array<std::uint8_t, 8> head{};
    if (auto read = source.read(pos, head); !read) return tl::unexpected(read.error());
    const std::uint32_t length =
        png ? load_u32(head.data(), ByteOrder::Big) : load_u32(head.data() + 4, ByteOrder::Little);
    const auto type = std::span<const std::uint8_t>(head).subspan(png ? 4 : 0, 4);
    if (png && equals(type, "IEND")) return std::nullopt;
    if (equals(type, png ? "eXIf" : "EXIF")) {
      auto at = window(pos + 8, length, size);
      if (!at) return std::nullopt;
      return skip_exif_prefix(source, *at);
    }
    // PNG adds 4 CRC bytes; RIFF adds one pad byte after an odd length. A PNG chunk of length 13
    // at 8 leads to 8 + 8 + 13 + 4 = 33; a RIFF chunk of length 13 at 12 leads to 12 + 8 + 13 + 1
    // = 34.
    pos += 8 + std::uint64_t{length} + (png ? 4 : (length & 1u));
  }
  return std::nullopt;
}

// Bounded reading of big-endian fields inside a box held in memory; any overrun clears `ok`.
struct BoxReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  // Once cleared, ok stays false and every later read returns 0 or an empty span, so a caller can
  // read a run of fields and check ok once.
  bool ok = true;

  std::uint64_t number(unsigned width) {
    // A zero width is how iloc marks an absent field, so it yields 0 without consuming bytes or
    // failing.
    if (width == 0) return 0;
    if (!ok || width > 8 || pos > bytes.size() || bytes.size() - pos < width) {
      ok = false;
      return 0;
    }
    std::uint64_t value = 0;
    // Big-endian accumulation: the bytes 01 02 give 0x0102, which is 258.
    for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes[pos + i];
    pos += width;
    return value;
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    if (!ok || pos > bytes.size() || bytes.size() - pos < n) {
      ok = false;
      return {};
    }
    auto out = bytes.subspan(pos, n);
    pos += n;
    return out;
  }
};

// One box inside a memory buffer: its type and the bytes after its header.
struct Box {
  std::span<const std::uint8_t> type;
  std::span<const std::uint8_t> body;
};

// The child boxes of `bytes`, as far as they are well-formed.
std::vector<Box> child_boxes(std::span<const std::uint8_t> bytes) {
  std::vector<Box> boxes;
  std::size_t pos = 0;
  // Fewer than 8 remaining bytes cannot hold a box header.
  while (bytes.size() - pos >= 8 && boxes.size() < kMaxBoxes) {
    BoxReader r{bytes.subspan(pos)};
    std::uint64_t box_size = r.number(4);
    auto type = r.take(4);
    std::size_t header = 8;
    // A size of 1 means a 64-bit size follows the type; a size of 0 means the box runs to the end
    // of the buffer.
    if (box_size == 1) {
      box_size = r.number(8);
      header = 16;
    } else if (box_size == 0) {
      box_size = bytes.size() - pos;
    }
    // A malformed box ends the list, but the boxes found before it are kept.
    if (!r.ok || box_size < header || box_size > bytes.size() - pos) break;
    boxes.push_back({type, bytes.subspan(pos + header, static_cast<std::size_t>(box_size) - header)});
    pos += static_cast<std::size_t>(box_size);
  }
  return boxes;
}

// The item id of the first item of type "Exif" in an iinf box.
std::optional<std::uint32_t> exif_item_id(std::span<const std::uint8_t> iinf) {
  BoxReader r{iinf};
  // iinf is a full box: one version byte and three flag bytes, then an entry count that is 16-bit
  // in version 0 and 32-bit otherwise.
  const auto version = r.number(1);
  r.number(3);
  r.number(version == 0 ? 2 : 4);  // entry count: the child boxes are walked instead
  if (!r.ok) return std::nullopt;
  for (const Box& infe : child_boxes(iinf.subspan(r.pos))) {
    if (!equals(infe.type, "infe")) continue;
    BoxReader e{infe.body};
    const auto infe_version = e.number(1);
    e.number(3);
    // Only infe versions 2 and up carry the item type read here, so older entries are skipped.
    if (infe_version < 2) continue;
    // The item id is 16-bit in version 2 and 32-bit from version 3 on.
    const auto id = e.number(infe_version == 2 ? 2 : 4);
    e.number(2);  // protection index
    auto type = e.take(4);
    if (e.ok && equals(type, "Exif")) return static_cast<std::uint32_t>(id);
  }
  return std::nullopt;
}

// The file range of `item` from an iloc box: only items stored as one extent in this file are supported.
std::optional<ExifLocation> item_extent(std::span<const std::uint8_t> iloc, std::uint32_t item) {
  BoxReader r{iloc};
  const auto version = r.number(1);
  r.number(3);
  // Only versions 0 to 2 are parsed; their field widths are known.
  if (version > 2) return std::nullopt;
  const auto sizes = r.number(1);
  const auto more = r.number(1);
  // Each nibble gives a field width in bytes. For example, sizes 0x44 and more 0x40 in version 0
  // mean 4-byte offsets, lengths and base offset, with no extent index.
  const unsigned offset_size = static_cast<unsigned>(sizes >> 4);
  const unsigned length_size = static_cast<unsigned>(sizes & 15);
  const unsigned base_size = static_cast<unsigned>(more >> 4);
  const unsigned index_size = version >= 1 ? static_cast<unsigned>(more & 15) : 0;
  const auto count = r.number(version < 2 ? 2 : 4);
  // Entries have variable length, so every entry before the wanted one must be fully parsed to
  // reach the next.
  for (std::uint64_t i = 0; i < count && r.ok; ++i) {
    const auto id = r.number(version < 2 ? 2 : 4);
    // The construction method exists only from version 1 on and sits in the low four bits.
    const auto method = version >= 1 ? r.number(2) & 15 : 0;
    const auto reference = r.number(2);
    const auto base = r.number(base_size);
    const auto extents = r.number(2);
    std::uint64_t first_offset = 0;
    std::uint64_t first_length = 0;
    for (std::uint64_t k = 0; k < extents && r.ok; ++k) {
      r.number(index_size);
      const auto offset = r.number(offset_size);
      const auto length = r.number(length_size);
      if (k == 0) first_offset = offset, first_length = length;
    }
    if (!r.ok) return std::nullopt;
    if (id != item) continue;
    // Only data stored directly in this file (method 0, reference 0) as a single non-empty extent
    // is accepted.
    if (method != 0 || reference != 0 || extents != 1 || first_length == 0) return std::nullopt;
    // The sum base + first_offset must not wrap around 64 bits.
    if (first_offset > UINT64_MAX - base) return std::nullopt;
    return ExifLocation{base + first_offset, first_length};
  }
  return std::nullopt;
}

Found heif_exif(ByteSource& source, std::uint32_t ftyp_size) {
  const std::uint64_t size = source.size();
  // An ftyp needs 16 bytes for its header, major brand and minor version. The cap keeps the
  // whole-box read small.
  if (ftyp_size < 16 || ftyp_size > kMaxFtyp || ftyp_size > size) return std::nullopt;
  auto ftyp = read_bytes(source, 0, ftyp_size);
  if (!ftyp) return tl::unexpected(ftyp.error());
  bool brand = false;
  // The compatible brands follow from byte 16 in 4-byte steps; a trailing partial entry is
  // ignored.
  for (std::size_t at = 16; at + 4 <= ftyp->size(); at += 4) {
    const auto name = std::span<const std::uint8_t>(*ftyp).subspan(at, 4);
    brand = brand || equals(name, "mif1") || equals(name, "msf1");
  }
  if (!brand) return std::nullopt;

  std::uint64_t pos = ftyp_size;
  // Top-level boxes are walked from the end of ftyp until a meta box turns up.
  for (std::uint64_t n = 0; n < kMaxBoxes && range_fits(pos, 8, size); ++n) {
    std::array<std::uint8_t, 16> head{};
    if (auto read = source.read(pos, std::span(head).first(8)); !read) return tl::unexpected(read.error());
    std::uint64_t box_size = load_u32(head.data(), ByteOrder::Big);
    std::uint64_t header = 8;
    if (box_size == 1) {
      if (!range_fits(pos, 16, size)) return std::nullopt;
      if (auto read = source.read(pos, head); !read) return tl::unexpected(read.error());
      box_size = load_u64_big(head.data() + 8);
      header = 16;
    } else if (box_size == 0) {
      box_size = size - pos;
    }
    if (box_size < header || !range_fits(pos, box_size, size)) return std::nullopt;
    if (equals(std::span<const std::uint8_t>(head).subspan(4, 4), "meta")) {
      // meta is a full box, so its four version and flag bytes are skipped so child_boxes sees its
      // children.
      if (box_size - header < 4 || box_size > kMaxMeta) return std::nullopt;
      auto meta = read_bytes(source, pos + header + 4, box_size - header - 4);  // after version and flags
      if (!meta) return tl::unexpected(meta.error());
      std::optional<std::uint32_t> item;
      std::span<const std::uint8_t> iloc;
      for (const Box& box : child_boxes(*meta)) {
        // Only the first iinf and the first iloc are used.
        if (equals(box.type, "iinf") && !item) item = exif_item_id(box.body);
        if (equals(box.type, "iloc") && iloc.empty()) iloc = box.body;
      }
      if (!item || iloc.empty()) return std::nullopt;
      const auto extent = item_extent(iloc, *item);
      // An item shorter than 4 bytes cannot hold the offset field read next.
      if (!extent || !range_fits(extent->offset, extent->length, size) || extent->length < 4) {
        return std::nullopt;
      }
      // The item starts with the offset of the TIFF header from the end of that field.
      std::array<std::uint8_t, 4> skip{};
      if (auto read = source.read(extent->offset, skip); !read) return tl::unexpected(read.error());
      const std::uint32_t header_offset = load_u32(skip.data(), ByteOrder::Big);
      // For example, an extent {5000, 200} with header_offset 6 gives {5010, 190}.
      if (header_offset > extent->length - 4) return std::nullopt;
      return ExifLocation{extent->offset + 4 + header_offset, extent->length - 4 - header_offset};
    }
    pos += box_size;
  }
  return std::nullopt;
}

}  // namespace

tl::expected<std::optional<ExifLocation>, std::error_code> locate_exif(ByteSource& source) {
  const std::uint64_t size = source.size();
  std::array<std::uint8_t, 12> head{};
  // A file shorter than 12 bytes is still examined; each format test below first checks how many
  // bytes it has.
  const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
  if (auto read = source.read(0, std::span(head).first(have)); !read) return tl::unexpected(read.error());
  const auto first = std::span<const std::uint8_t>(head).first(have);

  if (have >= 8) {
    // A bare TIFF file is itself the EXIF structure, so the whole file is the answer.
    if (auto tiff = parse_tiff_header(first.first<8>()); tiff && tiff->magic == 42) {
      return ExifLocation{0, size};
    }
  }
  if (have >= 2 && head[0] == 0xFF && head[1] == 0xD8) return jpeg_exif(source);
  static constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (have >= 8 && std::equal(kPng.begin(), kPng.end(), head.begin()))
    return chunk_exif(source, 8, ChunkLayout::Png);
  // A RIFF file has its size field in bytes 4 to 8, so the form type is checked at 8.
  if (have >= 12 && equals(first.first(4), "RIFF") && equals(first.subspan(8, 4), "WEBP")) {
    return chunk_exif(source, 12, ChunkLayout::Riff);
  }
  // HEIF-family files open with an ftyp box whose first four bytes are its size, which is passed
  // on.
  if (have >= 8 && equals(first.subspan(4, 4), "ftyp")) {
    return heif_exif(source, load_u32(head.data(), ByteOrder::Big));
  }
  return std::nullopt;
}

}  // namespace lumivane::media
