/*
 * Reads still-image metadata from the EXIF block of a file. `locate_exif` finds the block, and a
 * `WindowSource` makes its offsets relative to the TIFF header. `parse_block` reads IFD0 and its
 * Exif sub-directory as the main image, then IFD1 and its sub-directory as the thumbnail, keeping
 * only fields whose tags `used_tag` accepts. `Fields` converts raw field bytes into numbers and
 * text, and looks in the thumbnail when the main image lacks a tag. `still_metadata` then fills
 * `core::StillMetadata`, with fallbacks between related tags. Read errors propagate, while a
 * missing block or damaged structure gives empty metadata; the path overload logs failures and
 * maps them to a local-resource IPC error.
 */
#include "lumivane/media/exif.h"

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exif_container.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"
#include "tiff_structure.h"

namespace lumivane::media {
namespace {

constexpr std::string_view kTarget = "lumivane_media::exif";

// A directory that claims more entries than this is treated as damaged.
constexpr std::uint32_t kMaxEntries = 4096;      // entries in one directory
// Such a value drops only that field; the rest of the directory is kept.
constexpr std::uint64_t kMaxValueBytes = 65536;  // a longer value of a used tag counts as absent

// Tags of the image directory ("TIFF" kind).
constexpr std::uint16_t kImageWidth = 0x100;
constexpr std::uint16_t kImageLength = 0x101;
constexpr std::uint16_t kMake = 0x10F;
constexpr std::uint16_t kModel = 0x110;
constexpr std::uint16_t kOrientation = 0x112;
constexpr std::uint16_t kDateTime = 0x132;
constexpr std::uint16_t kExifPointer = 0x8769;
// Tags of the Exif sub-directory.
constexpr std::uint16_t kExposureTime = 0x829A;
constexpr std::uint16_t kFNumber = 0x829D;
constexpr std::uint16_t kSensitivity = 0x8827;
constexpr std::uint16_t kIsoSpeed = 0x8833;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kOffsetTime = 0x9010;
constexpr std::uint16_t kOffsetTimeOriginal = 0x9011;
constexpr std::uint16_t kFocalLength = 0x920A;
constexpr std::uint16_t kPixelXDimension = 0xA002;
constexpr std::uint16_t kPixelYDimension = 0xA003;
constexpr std::uint16_t kLensModel = 0xA434;

// Fields with other tags are skipped before their values are read, so they cost no I/O.
bool used_tag(std::uint16_t tag) {
  switch (tag) {
    case kImageWidth:
    case kImageLength:
    case kMake:
    case kModel:
    case kOrientation:
    case kDateTime:
    case kExposureTime:
    case kFNumber:
    case kSensitivity:
    case kIsoSpeed:
    case kDateTimeOriginal:
    case kOffsetTime:
    case kOffsetTimeOriginal:
    case kFocalLength:
    case kPixelXDimension:
    case kPixelYDimension:
    case kLensModel:
      return true;
    default:
      return false;
  }
}

// One field's value: its type, element count and raw bytes in the file's byte order.
struct Field {
  std::uint16_t type;
  std::uint32_t count;
  std::vector<std::uint8_t> bytes;  // empty for a type this reader does not know
};

enum class Kind { Tiff, Exif };

// Fields of one image, split by the directory they came from because the same tag number is looked
// up in one kind only.
struct Image {
  std::map<std::uint16_t, Field> tiff;
  std::map<std::uint16_t, Field> exif;
};

// The byte order comes from the TIFF header and is used to decode every field later.
struct ExifData {
  ByteOrder order = ByteOrder::Little;
  Image main;
  Image thumbnail;
};

// The parse of one EXIF block: the fields, nothing for damaged structure, or a read error.
using Parsed = tl::expected<std::optional<ExifData>, std::error_code>;

// `exif_pointer` holds the first valid Exif sub-directory offset. `next` is the offset of the
// following IFD, with 0 meaning none.
struct Directory {
  std::map<std::uint16_t, Field> fields;
  std::optional<std::uint32_t> exif_pointer;
  std::uint32_t next = 0;
};

// `visited_` is shared by every directory read through one parser, so a directory reached twice
// through any chain of pointers is rejected.
class BlockParser {
 public:
  BlockParser(ByteSource& block, ByteOrder order) : block_(block), order_(order) {}

  // Nothing when the directory is outside the block, too long, or was read before (a loop).
  tl::expected<std::optional<Directory>, std::error_code> directory(std::uint32_t offset) {
    // The offset is recorded before it is validated, so a rejected offset is also never tried
    // again. Offsets below 8 would point into the TIFF header.
    if (offset < 8 || !visited_.insert(offset).second) return std::nullopt;
    std::array<std::uint8_t, 2> count_bytes{};
    if (!range_fits(offset, 2, block_.size())) return std::nullopt;
    if (auto read = block_.read(offset, count_bytes); !read) return tl::unexpected(read.error());
    const std::uint32_t count = load_u16(count_bytes.data(), order_);
    if (count > kMaxEntries) return std::nullopt;
    // The layout is a 2-byte entry count, the entries, then a 4-byte next-IFD offset; three
    // entries read `3 * kIfdEntrySize + 4` bytes after the count.
    const std::uint64_t length = std::uint64_t{count} * kIfdEntrySize + 4;
    if (!range_fits(std::uint64_t{offset} + 2, length, block_.size())) return std::nullopt;
    auto bytes = read_bytes(block_, std::uint64_t{offset} + 2, length);
    if (!bytes) return tl::unexpected(bytes.error());

    Directory dir;
    for (std::uint32_t i = 0; i < count; ++i) {
      const IfdEntry entry = parse_ifd_entry(bytes->data() + i * kIfdEntrySize, order_);
      if (entry.tag == kExifPointer) {
        // The pointer is accepted only as a single LONG or IFD value, and only the first one
        // counts. It is not stored as a field.
        if (entry.count == 1 && (entry.type == kLong || entry.type == kIfd) && !dir.exif_pointer) {
          dir.exif_pointer = entry.value_offset;
        }
        continue;
      }
      // When a tag repeats, the first entry wins.
      if (!used_tag(entry.tag) || dir.fields.contains(entry.tag)) continue;
      auto value = field_value(entry);
      // A read error aborts the whole directory, while a field that is out of range or too long is
      // just left out.
      if (!value) return tl::unexpected(value.error());
      if (*value) dir.fields.emplace(entry.tag, std::move(**value));
    }
    dir.next = load_u32(bytes->data() + count * kIfdEntrySize, order_);
    return dir;
  }

 private:
  // Nothing when the value lies outside the block or is longer than any used tag needs.
  tl::expected<std::optional<Field>, std::error_code> field_value(const IfdEntry& entry) {
    const unsigned element = tiff_type_size(entry.type);
    // An unknown type keeps its type and count with no bytes, and no value is read for it.
    if (element == 0) return Field{entry.type, entry.count, {}};
    const std::uint64_t length = std::uint64_t{entry.count} * element;
    if (length > kMaxValueBytes) return std::nullopt;
    // Values of four bytes or fewer are stored inside the entry itself. For example, two SHORTs
    // fit inline, while one RATIONAL (8 bytes) is read from `value_offset` in the block.
    if (length <= 4) {
      return Field{entry.type, entry.count, {entry.value.begin(), entry.value.begin() + length}};
    }
    if (!range_fits(entry.value_offset, length, block_.size())) return std::nullopt;
    auto bytes = read_bytes(block_, entry.value_offset, length);
    if (!bytes) return tl::unexpected(bytes.error());
    return Field{entry.type, entry.count, std::move(*bytes)};
  }

  ByteSource& block_;
  ByteOrder order_;
  std::set<std::uint32_t> visited_;
};

// IFD0 with its Exif directory (the main image), then IFD1 with its Exif directory (the thumbnail).
Parsed parse_block(ByteSource& block) {
  // The header must be 8 bytes long and carry magic 42.
  if (block.size() < 8) return std::nullopt;
  std::array<std::uint8_t, 8> head{};
  if (auto read = block.read(0, head); !read) return tl::unexpected(read.error());
  const auto header = parse_tiff_header(head);
  if (!header || header->magic != 42) return std::nullopt;

  BlockParser parser(block, header->order);
  ExifData data;
  data.order = header->order;
  auto read_image = [&](std::uint32_t offset,
                        Image& image) -> tl::expected<std::optional<std::uint32_t>, std::error_code> {
    auto dir = parser.directory(offset);
    if (!dir) return tl::unexpected(dir.error());
    // If either the directory or its Exif sub-directory is damaged, the lambda returns nothing,
    // and that makes the whole block count as damaged. On success it returns the next-IFD offset.
    if (!*dir) return std::nullopt;
    image.tiff = std::move((*dir)->fields);
    if ((*dir)->exif_pointer) {
      auto sub = parser.directory(*(*dir)->exif_pointer);
      if (!sub) return tl::unexpected(sub.error());
      if (!*sub) return std::nullopt;
      image.exif = std::move((*sub)->fields);
    }
    return (*dir)->next;
  };

  auto next = read_image(header->first_ifd, data.main);
  if (!next) return tl::unexpected(next.error());
  if (!*next) return std::nullopt;
  // IFD1 is read only when IFD0 links to one. The thumbnail's own next offset is ignored.
  if (**next != 0) {
    auto last = read_image(**next, data.thumbnail);
    if (!last) return tl::unexpected(last.error());
    if (!*last) return std::nullopt;
  }
  return data;
}

// ---- Field conversions ----

class Fields {
 public:
  // Holds a reference, so `data` must outlive this object.
  explicit Fields(const ExifData& data) : data_(data) {}

  // The main image's field, else the thumbnail's.
  const Field* field(std::uint16_t tag, Kind kind) const {
    // The main image is searched first, then the thumbnail, always in the same kind of directory.
    const auto& main = kind == Kind::Tiff ? data_.main.tiff : data_.main.exif;
    if (auto it = main.find(tag); it != main.end()) return &it->second;
    const auto& thumb = kind == Kind::Tiff ? data_.thumbnail.tiff : data_.thumbnail.exif;
    if (auto it = thumb.find(tag); it != thumb.end()) return &it->second;
    return nullptr;
  }

  std::optional<std::uint32_t> uint(std::uint16_t tag, Kind kind) const {
    const Field* f = field(tag, kind);
    // Only the first element of a BYTE, SHORT or LONG value counts; any other type, such as
    // RATIONAL, gives nothing.
    if (f == nullptr || f->count == 0 || f->bytes.empty()) return std::nullopt;
    switch (f->type) {
      case kByte:
        return f->bytes[0];
      case kShort:
        return load_u16(f->bytes.data(), data_.order);
      case kLong:
        return load_u32(f->bytes.data(), data_.order);
      default:
        return std::nullopt;
    }
  }

  std::optional<double> number(std::uint16_t tag) const {
    // Only Exif-directory fields are read here.
    const Field* f = field(tag, Kind::Exif);
    if (f == nullptr || f->count == 0 || f->bytes.empty()) return std::nullopt;
    auto value = element_number(*f, 0);
    // A rational with a zero denominator comes out as infinity or NaN, for example 1/0, and is
    // rejected here.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
  }

  std::optional<std::string> text(std::uint16_t tag, Kind kind) const {
    const Field* f = field(tag, kind);
    if (f == nullptr) return std::nullopt;
    std::string raw = f->type == kAscii ? ascii_text(*f) : display_text(*f);
    // Surrounding white space and any run of double quotes at either end are removed, so `  "ABC"
    // ` becomes `ABC`. Text that is empty after this counts as absent.
    std::string_view view = core::trim_white_space(raw);
    while (!view.empty() && view.front() == '"') view.remove_prefix(1);
    while (!view.empty() && view.back() == '"') view.remove_suffix(1);
    view = core::trim_white_space(view);
    if (view.empty()) return std::nullopt;
    return std::string(view);
  }

 private:
  // `i` indexes elements, and the caller must keep it below `count` with the bytes present.
  std::optional<double> element_number(const Field& f, std::size_t i) const {
    const std::uint8_t* p = f.bytes.data();
    switch (f.type) {
      case kByte:
        return p[i];
      case kShort:
        return load_u16(p + 2 * i, data_.order);
      case kLong:
        return load_u32(p + 4 * i, data_.order);
      case kRational:
        return static_cast<double>(load_u32(p + 8 * i, data_.order)) /
               static_cast<double>(load_u32(p + 8 * i + 4, data_.order));
      case kSRational:
        return static_cast<double>(static_cast<std::int32_t>(load_u32(p + 8 * i, data_.order))) /
               static_cast<double>(static_cast<std::int32_t>(load_u32(p + 8 * i + 4, data_.order)));
      case kFloat: {
        const std::uint32_t bits = load_u32(p + 4 * i, data_.order);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return static_cast<double>(value);
      }
      case kDouble: {
        // In little-endian order the high 32 bits are stored second, so the two halves are loaded
        // separately and combined.
        const std::uint64_t bits = data_.order == ByteOrder::Big
                                       ? load_u64_big(p + 8 * i)
                                       : std::uint64_t{load_u32(p + 8 * i + 4, data_.order)} << 32 |
                                             load_u32(p + 8 * i, data_.order);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default:
        return std::nullopt;
    }
  }

  // The NUL-separated strings of an ASCII value, each read as UTF-8, joined by one space.
  static std::string ascii_text(const Field& f) {
    // One trailing NUL is dropped first, so "A\0B\0" becomes "A B". Consecutive NULs leave empty
    // pieces, which show up as extra spaces between words.
    std::string_view all(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    if (!all.empty() && all.back() == '\0') all.remove_suffix(1);
    std::string out;
    std::size_t start = 0;
    while (true) {
      const std::size_t nul = all.find('\0', start);
      if (start > 0) out.push_back(' ');
      out += core::utf8_lossy(all.substr(start, nul == std::string_view::npos ? nul : nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
    return out;
  }

  // How a value of another type reads as text: numbers in decimal (rationals as n/d) joined by ", ",
  // undefined bytes as text up to their first NUL.
  std::string display_text(const Field& f) const {
    // UNDEFINED bytes are cut at the first NUL. For example, a RATIONAL of 1/250 reads as "1/250".
    if (f.type == kUndefined) {
      std::string_view all(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
      return core::utf8_lossy(all.substr(0, all.find('\0')));
    }
    const unsigned element = tiff_type_size(f.type);
    if (element == 0) return {};
    std::string out;
    const std::uint8_t* p = f.bytes.data();
    for (std::size_t i = 0; i < f.count; ++i) {
      if (i > 0) out += ", ";
      switch (f.type) {
        case kSByte:
          out += std::to_string(static_cast<std::int8_t>(p[i]));
          break;
        case kSShort:
          out += std::to_string(static_cast<std::int16_t>(load_u16(p + 2 * i, data_.order)));
          break;
        case kSLong:
          out += std::to_string(static_cast<std::int32_t>(load_u32(p + 4 * i, data_.order)));
          break;
        case kRational:
          out += std::to_string(load_u32(p + 8 * i, data_.order)) + "/" +
                 std::to_string(load_u32(p + 8 * i + 4, data_.order));
          break;
        case kSRational:
          out += std::to_string(static_cast<std::int32_t>(load_u32(p + 8 * i, data_.order))) + "/" +
                 std::to_string(static_cast<std::int32_t>(load_u32(p + 8 * i + 4, data_.order)));
          break;
        case kFloat:
        case kDouble:
          // Float and double elements are formatted with the log's number formatting. The default
          // branch below does the same for BYTE, SHORT and LONG.
          out += log::Field::format_double(*element_number(f, i));
          break;
        case kIfd:
          out += std::to_string(load_u32(p + 4 * i, data_.order));
          break;
        default:
          out += log::Field::format_double(*element_number(f, i));
          break;
      }
    }
    return out;
  }

  const ExifData& data_;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "YYYY:MM:DD HH:MM:SS" (only the first 19 characters count) as "YYYY-MM-DDTHH:MM:SS"; no range checks.
std::optional<std::string> exif_date_time(std::string_view text) {
  // Only the separator positions and digits are checked. A month such as 13 passes here, and the
  // offset check in `still_metadata` rejects it later.
  if (text.size() < 19) return std::nullopt;
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = text[i];
    const bool ok = (i == 4 || i == 7 || i == 13 || i == 16) ? c == ':' : i == 10 ? c == ' ' : is_digit(c);
    if (!ok) return std::nullopt;
  }
  std::string out(text.substr(0, 19));
  out[4] = '-';
  out[7] = '-';
  out[10] = 'T';
  return out;
}

// No digit check is done here; callers validate the characters first.
int number_at(std::string_view text, std::size_t pos, std::size_t digits) {
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[pos + i] - '0');
  return value;
}

// A complete RFC 3339 date-time with an offset: YYYY-MM-DDTHH:MM:SS followed by Z or +HH:MM / -HH:MM,
// every part in its calendar range (a leap second allowed).
bool is_rfc3339_with_offset(std::string_view text) {
  // Length 20 means a `Z` suffix and length 25 means a `+HH:MM` or `-HH:MM` offset; any other
  // length is rejected.
  if (text.size() != 20 && text.size() != 25) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = text[i];
    const bool ok = (i == 4 || i == 7)     ? c == '-'
                    : (i == 13 || i == 16) ? c == ':'
                    : i == 10              ? (c == 'T' || c == 't')
                                           : is_digit(c);
    if (!ok) return false;
  }
  const int year = number_at(text, 0, 4);
  const int month = number_at(text, 5, 2);
  const int day = number_at(text, 8, 2);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A year divisible by 100 is a leap year only when it is also divisible by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // A seconds value of 60 passes, which allows a leap second.
  if (number_at(text, 11, 2) > 23 || number_at(text, 14, 2) > 59 || number_at(text, 17, 2) > 60) return false;
  if (text.size() == 20) return text[19] == 'Z' || text[19] == 'z';
  const std::string_view offset = text.substr(19);
  if ((offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return false;
  if (!is_digit(offset[1]) || !is_digit(offset[2]) || !is_digit(offset[4]) || !is_digit(offset[5]))
    return false;
  return number_at(offset, 1, 2) <= 23 && number_at(offset, 4, 2) <= 59;
}

core::StillMetadata still_metadata(const ExifData& data) {
  const Fields f(data);
  core::StillMetadata out;
  out.pixel_width = f.uint(kPixelXDimension, Kind::Exif);
  // The Exif pixel dimensions take priority over the image directory's width and length.
  if (!out.pixel_width) out.pixel_width = f.uint(kImageWidth, Kind::Tiff);
  out.pixel_height = f.uint(kPixelYDimension, Kind::Exif);
  if (!out.pixel_height) out.pixel_height = f.uint(kImageLength, Kind::Tiff);

  // The original capture time is preferred over the file's modification time. Each falls back to
  // the thumbnail's copy when the main image lacks it.
  auto date_text = f.text(kDateTimeOriginal, Kind::Exif);
  if (!date_text) date_text = f.text(kDateTime, Kind::Tiff);
  if (date_text) {
    if (auto local = exif_date_time(*date_text)) {
      auto offset = f.text(kOffsetTimeOriginal, Kind::Exif);
      if (!offset) offset = f.text(kOffsetTime, Kind::Exif);
      // The offset is kept only when the joined text is a valid RFC 3339 time. Otherwise the local
      // time is stored without it, and `captured_at_has_offset` stays false.
      if (offset && is_rfc3339_with_offset(*local + *offset)) {
        out.captured_at = *local + *offset;
        out.captured_at_has_offset = true;
      } else {
        out.captured_at = std::move(*local);
      }
    }
  }

  out.camera_make = f.text(kMake, Kind::Tiff);
  out.camera_model = f.text(kModel, Kind::Tiff);
  out.lens_model = f.text(kLensModel, Kind::Exif);
  out.iso = f.uint(kSensitivity, Kind::Exif);
  // The ISO value falls back from the sensitivity tag to the ISO speed tag.
  if (!out.iso) out.iso = f.uint(kIsoSpeed, Kind::Exif);
  out.exposure_seconds = f.number(kExposureTime);
  out.f_number = f.number(kFNumber);
  out.focal_length_mm = f.number(kFocalLength);
  // Values that do not fit in 16 bits are dropped. Orientation is read from the image directory
  // only.
  if (auto orientation = f.uint(kOrientation, Kind::Tiff); orientation && *orientation <= 0xFFFF) {
    out.orientation = static_cast<std::uint16_t>(*orientation);
  }
  return out;
}

}  // namespace

tl::expected<core::StillMetadata, std::error_code> read_still_metadata(ByteSource& source) {
  auto location = locate_exif(source);
  if (!location) return tl::unexpected(location.error());
  // A file with no EXIF block yields empty metadata rather than an error.
  if (!*location) return core::StillMetadata{};
  // The window makes every offset in the block relative to its start, which is the base that TIFF
  // offsets use.
  WindowSource block(source, (*location)->offset, (*location)->length);
  auto parsed = parse_block(block);
  if (!parsed) return tl::unexpected(parsed.error());
  if (!*parsed) return core::StillMetadata{};
  return still_metadata(**parsed);
}

tl::expected<core::StillMetadata, core::IpcError> read_still_metadata(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) {
    // Only the kind of I/O error is logged, and the caller gets a generic local-resource error.
    LV_LOG_WARN(kTarget, "still metadata unreadable", {"kind", core::io_error_kind(file.error())});
    return tl::unexpected(core::command_error_default(core::IpcErrorCode::LocalResource));
  }
  auto read = read_still_metadata(*file);
  if (!read) {
    // A read error during parsing maps to the same local-resource error as a failed open.
    LV_LOG_WARN(kTarget, "still metadata parse failed", {"source", "I/O error: " + read.error().message()});
    return tl::unexpected(core::command_error_default(core::IpcErrorCode::LocalResource));
  }
  return std::move(*read);
}

}  // namespace lumivane::media
