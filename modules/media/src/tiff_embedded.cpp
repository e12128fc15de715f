/*
 * Finds JPEG previews embedded in TIFF-structured files and returns the first one that a
 * caller-supplied check can decode. TiffWalk follows the directory chain from the header's first
 * directory and descends into SubIFD lists. It collects offset/length candidates from JPEG
 * interchange tags and from JPEG-compressed pictures that have a single strip or tile. Damage such
 * as loops, bad pointers or out-of-file ranges is recorded while the walk goes on, and any damage
 * makes the final answer Undecodable; a failing read stops the walk at once as Unreadable.
 * Directories, entries, directory bytes and candidates are capped by the kMax limits.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <variant>

#include "lumivane/media/raw_walkers.h"
#include "tiff_structure.h"

namespace lumivane::media {
namespace {

constexpr std::uint16_t kTagCompression = 259;
constexpr std::uint16_t kTagPhotometric = 262;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagStripByteCounts = 279;
constexpr std::uint16_t kTagTileOffsets = 324;
constexpr std::uint16_t kTagTileByteCounts = 325;
constexpr std::uint16_t kTagSubIfds = 330;
constexpr std::uint16_t kTagJpegOffset = 513;
constexpr std::uint16_t kTagJpegLength = 514;

constexpr std::uint16_t kCompressionJpeg = 7;

// What a directory read gives: the bytes, "damaged" (outside the file or over the directory budget), or a
// stop code for a failing read.
struct Damaged {};
using Span = std::variant<std::vector<std::uint8_t>, Damaged, PreviewUnavailable>;

// The state of one walk over a TIFF-structured file.
class TiffWalk {
 public:
  // The file size is read once, and every range check compares against it.
  TiffWalk(ByteSource& source, ByteOrder order) : source_(source), size_(source.size()), order_(order) {}

  // Walks the directory at `offset` and everything it leads to. Nothing means "continue"; a code stops the
  // whole walk.
  std::optional<PreviewUnavailable> walk(std::uint64_t offset, unsigned depth) {
    // Past the directory budget the walk quietly stops without marking damage.
    if (visited_.size() >= kMaxVisitedIfds) return std::nullopt;
    // A directory that has been seen before means a loop.
    if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) {
      damaged_ = true;
      return std::nullopt;
    }
    visited_.push_back(offset);

    Span count_span = read_span(offset, 2);
    if (auto stop = settle(count_span)) return *stop;
    // A damaged directory is skipped, but the walk continues in the directories that led to it.
    if (!std::holds_alternative<std::vector<std::uint8_t>>(count_span)) return std::nullopt;
    const std::uint32_t count = load_u16(std::get<0>(count_span).data(), order_);
    if (count > kMaxIfdEntries) {
      damaged_ = true;
      return std::nullopt;
    }
    // Reads the entries and the 4-byte next-directory pointer that follows them as one span.
    Span entries_span = read_span(offset + 2, std::uint64_t{count} * kIfdEntrySize + 4);
    if (auto stop = settle(entries_span)) return *stop;
    if (!std::holds_alternative<std::vector<std::uint8_t>>(entries_span)) return std::nullopt;
    const std::vector<std::uint8_t>& bytes = std::get<0>(entries_span);

    std::optional<std::uint32_t> compression, photometric, strip_offset, strip_length, tile_offset,
        tile_length, jpeg_offset, jpeg_length;
    std::optional<IfdEntry> sub_ifds;
    for (std::uint32_t i = 0; i < count; ++i) {
      const IfdEntry entry = parse_ifd_entry(bytes.data() + i * kIfdEntrySize, order_);
      // Only single-valued SHORT, LONG or IFD entries are kept, so a picture split into several
      // strips or tiles gives no candidate from them.
      auto keep = [&](std::optional<std::uint32_t>& slot) {
        if (auto value = single_entry_value(entry)) slot = value;
      };
      switch (entry.tag) {
        case kTagCompression:
          if (entry.type == kShort && entry.count == 1) compression = load_u16(entry.value.data(), order_);
          break;
        case kTagPhotometric:
          if (entry.type == kShort && entry.count == 1) photometric = load_u16(entry.value.data(), order_);
          break;
        case kTagStripOffsets:
          keep(strip_offset);
          break;
        case kTagStripByteCounts:
          keep(strip_length);
          break;
        case kTagTileOffsets:
          keep(tile_offset);
          break;
        case kTagTileByteCounts:
          keep(tile_length);
          break;
        case kTagJpegOffset:
          keep(jpeg_offset);
          break;
        case kTagJpegLength:
          keep(jpeg_length);
          break;
        case kTagSubIfds:
          // Nesting that is too deep is ignored without marking damage, while an empty or
          // oversized list counts as damage.
          if (depth > kMaxSubIfdDepth || (entry.type != kLong && entry.type != kIfd)) break;
          if (entry.count < 1 || entry.count > kMaxSubIfds) {
            damaged_ = true;
            break;
          }
          sub_ifds = entry;
          break;
        default:
          break;
      }
    }

    std::vector<std::uint32_t> sub_offsets;
    if (sub_ifds) {
      // A single offset is stored inline in the entry; a longer list sits at the entry's offset,
      // one 32-bit value each.
      if (sub_ifds->count == 1) {
        sub_offsets.push_back(sub_ifds->value_offset);
      } else {
        Span list = read_span(sub_ifds->value_offset, std::uint64_t{sub_ifds->count} * 4);
        // Unlike other damage, a SubIFD list outside the file or budget ends the walk at once as
        // Undecodable.
        if (std::holds_alternative<Damaged>(list)) return PreviewUnavailable::Undecodable;
        if (std::holds_alternative<PreviewUnavailable>(list)) return std::get<PreviewUnavailable>(list);
        for (std::uint32_t i = 0; i < sub_ifds->count; ++i) {
          sub_offsets.push_back(load_u32(std::get<0>(list).data() + 4 * i, order_));
        }
      }
    }

    // Interchange-format tags give a candidate whatever the compression is.
    if (jpeg_offset && jpeg_length) add_candidate(*jpeg_offset, *jpeg_length);
    // An empty optional compares unequal here, so a missing compression or photometric tag leaves
    // strips and tiles out.
    const bool jpeg_picture =
        compression == kCompressionJpeg && (photometric == 1u || photometric == 2u || photometric == 6u);
    if (jpeg_picture) {
      if (strip_offset && strip_length) add_candidate(*strip_offset, *strip_length);
      if (tile_offset && tile_length) add_candidate(*tile_offset, *tile_length);
    }

    // SubIFDs are walked depth-first before the next directory in the chain; only SubIFDs raise
    // the depth.
    for (std::uint32_t sub : sub_offsets) {
      if (!usable_pointer(sub)) continue;
      if (auto stop = walk(sub, depth + 1)) return stop;
    }
    const std::uint32_t next = load_u32(bytes.data() + count * kIfdEntrySize, order_);
    // A zero pointer ends the chain.
    if (next == 0 || !usable_pointer(next)) return std::nullopt;
    return walk(next, depth);
  }

  bool damaged() const { return damaged_; }

  // Largest first, equal lengths in the order found.
  std::vector<PreviewCandidate> sorted_candidates() const {
    std::vector<PreviewCandidate> out = candidates_;
    std::stable_sort(out.begin(), out.end(), [](const PreviewCandidate& a, const PreviewCandidate& b) {
      return a.length > b.length;
    });
    return out;
  }

 private:
  // A directory pointer below the header, past the end or seen before marks the file damaged.
  bool usable_pointer(std::uint64_t offset) {
    // Offsets below 8 fall inside the file header, and a pointer to a visited directory would form
    // a loop.
    const bool usable = offset >= 8 && offset < size_ &&
                        std::find(visited_.begin(), visited_.end(), offset) == visited_.end();
    if (!usable) damaged_ = true;
    return usable;
  }

  // Marks damage; gives the stop code of a failing read.
  std::optional<PreviewUnavailable> settle(const Span& span) {
    if (std::holds_alternative<Damaged>(span)) damaged_ = true;
    if (std::holds_alternative<PreviewUnavailable>(span)) return std::get<PreviewUnavailable>(span);
    return std::nullopt;
  }

  Span read_span(std::uint64_t offset, std::uint64_t length) {
    // The budget test is written as a subtraction so it cannot overflow. The bytes count against
    // the budget even if the read then fails.
    if (!range_fits(offset, length, size_) || length > kMaxIfdBytes - ifd_bytes_) return Damaged{};
    ifd_bytes_ += length;
    auto bytes = read_bytes(source_, offset, length);
    if (!bytes) return PreviewUnavailable::Unreadable;
    return std::move(*bytes);
  }

  // A SHORT value sits in the first two raw bytes; LONG and IFD values are the whole 4-byte field.
  std::optional<std::uint32_t> single_entry_value(const IfdEntry& entry) const {
    if (entry.count != 1) return std::nullopt;
    if (entry.type == kShort) return load_u16(entry.value.data(), order_);
    if (entry.type == kLong || entry.type == kIfd) return entry.value_offset;
    return std::nullopt;
  }

  void add_candidate(std::uint64_t offset, std::uint64_t length) {
    const PreviewCandidate candidate{offset, length};
    // Duplicates are dropped before any other check, so a preview named twice is counted once.
    if (std::find(candidates_.begin(), candidates_.end(), candidate) != candidates_.end()) return;
    // Lengths outside the accepted range are ignored silently and are not treated as damage.
    if (length < kMinCandidateLength || length > kMaxCandidateLength) return;
    if (!range_fits(offset, length, size_)) {
      damaged_ = true;
      return;
    }
    if (candidates_.size() < kMaxCandidates) {
      candidates_.push_back(candidate);
      return;
    }
    // With the list full, a longer candidate replaces the shortest one in its slot, so the list
    // keeps the longest candidates seen.
    auto smallest = std::min_element(
        candidates_.begin(), candidates_.end(),
        [](const PreviewCandidate& a, const PreviewCandidate& b) { return a.length < b.length; });
    if (smallest->length < length) *smallest = candidate;
  }

  ByteSource& source_;
  std::uint64_t size_;
  ByteOrder order_;
  std::vector<std::uint64_t> visited_;
  std::vector<PreviewCandidate> candidates_;
  std::uint64_t ifd_bytes_ = 0;
  bool damaged_ = false;
};

}  // namespace

tl::expected<std::vector<PreviewCandidate>, PreviewUnavailable> tiff_preview_candidates(ByteSource& source) {
  const std::uint64_t size = source.size();
  // The size check must pass before the 8-byte header is read. After it, a magic of 43 answers no
  // preview rather than damage, and any other value except 42 is Undecodable.
  if (size < 8) return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
  std::array<std::uint8_t, 8> head{};
  if (!source.read(0, head)) return tl::unexpected(PreviewUnavailable::Unreadable);
  const auto header = parse_tiff_header(head);
  if (!header || header->magic == 43) return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
  if (header->magic != 42) return tl::unexpected(PreviewUnavailable::Undecodable);
  if (header->first_ifd < 8 || header->first_ifd >= size)
    return tl::unexpected(PreviewUnavailable::Undecodable);

  TiffWalk walk(source, header->order);
  if (auto stop = walk.walk(header->first_ifd, 0)) return tl::unexpected(*stop);
  std::vector<PreviewCandidate> candidates = walk.sorted_candidates();
  // Damage found anywhere overrides any candidates that were found.
  if (walk.damaged()) return tl::unexpected(PreviewUnavailable::Undecodable);
  if (candidates.empty()) return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
  return candidates;
}

tl::expected<JpegBytes, PreviewUnavailable> tiff_embedded_preview(ByteSource& source,
                                                                  const JpegCheck& decodes) {
  auto candidates = tiff_preview_candidates(source);
  if (!candidates) return tl::unexpected(candidates.error());
  std::uint64_t jpeg_bytes = 0;
  unsigned failed = 0;
  // Candidates are tried largest first.
  for (const PreviewCandidate& candidate : *candidates) {
    std::array<std::uint8_t, 2> start{};
    if (!source.read(candidate.offset, start)) return tl::unexpected(PreviewUnavailable::Unreadable);
    // Only data starting with the JPEG start marker is read; other candidates are skipped without
    // counting as failures.
    if (start[0] != 0xFF || start[1] != 0xD8) continue;
    jpeg_bytes += candidate.length;
    // The bytes of marker-bearing candidates add up across tries, and the search ends once the
    // total passes the cap.
    if (jpeg_bytes > kMaxCandidateBytes) return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
    auto bytes = read_bytes(source, candidate.offset, candidate.length);
    if (!bytes) return tl::unexpected(PreviewUnavailable::Unreadable);
    if (decodes(*bytes)) return std::move(*bytes);
    // At most kMaxFailedDecodes candidates may fail the caller's check before the search gives up.
    if (++failed == kMaxFailedDecodes) return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
  }
  return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
}

}  // namespace lumivane::media
