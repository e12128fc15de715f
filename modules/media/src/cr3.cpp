/*
 * Finds the largest embedded JPEG preview in a Canon CR3 file, which is laid out as ISO base-media
 * boxes. `cr3_preview` checks that the file starts with an `ftyp` box of brand `crx `, then
 * `Cr3Scan` walks the box tree from the start of the file. It descends into the listed container
 * boxes, skips media data and padding, and reads the payload of every other box. Each payload is
 * searched for byte runs from a JPEG start marker to the next end marker, and the longest run
 * across the whole scan is kept. Counters shared across the recursion cap the number of boxes
 * visited and the total payload bytes read.
 */
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "lumivane/media/raw_walkers.h"
#include "tiff_structure.h"

namespace lumivane::media {
namespace {

bool type_is(const std::uint8_t* type, std::string_view name) {
  // Compares exactly four bytes, so `name` must have at least four characters.
  return std::memcmp(type, name.data(), 4) == 0;
}

// The position of `needle` in `haystack` at or after `from`.
std::optional<std::size_t> find_bytes(std::span<const std::uint8_t> haystack, std::size_t from,
                                      std::span<const std::uint8_t> needle) {
  // A `from` equal to the size searches an empty range and finds nothing. The returned position
  // counts from the start of `haystack`, not from `from`.
  if (from > haystack.size()) return std::nullopt;
  const void* found = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - haystack.data());
}

// The state of one box scan.
class Cr3Scan {
 public:
  // One object serves one scan. `boxes_` and `considered_` keep counting through the recursive
  // calls, so the limits apply to the whole file rather than to each level.
  explicit Cr3Scan(ByteSource& source) : source_(source) {}

  void scan(std::uint64_t start, std::uint64_t end, unsigned depth) {
    // A range too short for a box header, or nested deeper than `kMaxBoxDepth`, is ignored.
    if (end < start || end - start < 8 || depth > kMaxBoxDepth) return;
    std::uint64_t pos = start;
    while (end - pos >= 8) {
      if (++boxes_ > kMaxBoxes) return;
      // The array has room for 16 bytes so that a 64-bit size can be read in right after the type.
      std::array<std::uint8_t, 16> head{};
      if (!source_.read(pos, std::span(head).first(8))) return;
      std::uint64_t size = load_u32(head.data(), ByteOrder::Big);
      std::uint64_t header = 8;
      // A size of 0 means the box runs to the end of the enclosing range. A size of 1 means a
      // 64-bit big-endian size follows the type, which makes the header 16 bytes long.
      if (size == 0) {
        size = end - pos;
      } else if (size == 1) {
        if (end - pos < 16 || !source_.read(pos + 8, std::span(head).subspan(8, 8))) return;
        size = load_u64_big(head.data() + 8);
        header = 16;
      }
      // A box smaller than its own header or reaching past its parent stops the scan of this
      // level, since no later box position can be trusted.
      if (size < header || size > end - pos) return;
      const std::uint8_t* type = head.data() + 4;

      if (type_is(type, "mdat") || type_is(type, "free") || type_is(type, "skip") || type_is(type, "wide")) {
        // the raw image data and padding are never read
      } else if (type_is(type, "moov") || type_is(type, "trak") || type_is(type, "mdia") ||
                 type_is(type, "minf") || type_is(type, "stbl") || type_is(type, "udta")) {
        scan(pos + header, pos + size, depth + 1);
        // Once the box limit is hit inside a child, this check stops the parent's loop as well.
        if (boxes_ > kMaxBoxes) return;
      } else {
        leaf(pos + header, size - header);
      }
      pos += size;
    }
  }

  std::optional<JpegBytes> take_best() { return std::move(best_); }

 private:
  // Each payload is read whole into memory, so `kMaxLeafPayload` caps a single allocation.
  void leaf(std::uint64_t offset, std::uint64_t payload) {
    if (payload > kMaxLeafPayload) return;
    // Subtracting before comparing avoids overflow, because `considered_` never exceeds
    // `kMaxPayloadConsidered`. Payloads too short to hold a JPEG still use up the budget.
    if (payload > kMaxPayloadConsidered - considered_) return;
    considered_ += payload;
    if (payload < kMinJpegLength) return;
    auto bytes = read_bytes(source_, offset, payload);
    if (!bytes) return;
    search(*bytes);
  }

  // The longest JPEG of the payload: each runs from FF D8 FF to its first FF D9.
  void search(const std::vector<std::uint8_t>& payload) {
    static constexpr std::array<std::uint8_t, 3> kStart{0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 2> kEnd{0xFF, 0xD9};
    if (payload.size() <= 2) return;
    std::optional<std::pair<std::size_t, std::size_t>> longest;
    std::size_t pos = 0;
    while (payload.size() - pos >= 3) {
      const auto start = find_bytes(payload, pos, kStart);
      if (!start) break;
      // The end search starts at the third byte of the start marker. For example, a start at 10
      // and an end marker at 500 give a length of 500 + 2 - 10 = 492.
      const auto end = find_bytes(payload, *start + 2, kEnd);
      if (!end) break;
      const std::size_t length = *end + 2 - *start;
      if (length >= kMinJpegLength && (!longest || length > longest->second)) longest = {{*start, length}};
      // The search resumes after the end marker. Runs therefore never overlap, and a JPEG that
      // contains another JPEG is cut at the inner one's end marker.
      pos = *end + 2;
    }
    // The best run across all boxes is replaced only by a strictly longer one, so on a tie the
    // earlier box wins.
    if (longest && (!best_ || longest->second > best_->size())) {
      best_ = JpegBytes(payload.begin() + static_cast<std::ptrdiff_t>(longest->first),
                        payload.begin() + static_cast<std::ptrdiff_t>(longest->first + longest->second));
    }
  }

  ByteSource& source_;
  std::uint64_t boxes_ = 0;
  std::uint64_t considered_ = 0;
  std::optional<JpegBytes> best_;
};

}  // namespace

tl::expected<JpegBytes, PreviewUnavailable> cr3_preview(ByteSource& source) {
  std::array<std::uint8_t, 12> head{};
  // Bytes 4 to 7 must be the `ftyp` box type and bytes 8 to 11 its major brand.
  if (source.size() < head.size() || !source.read(0, head)) {
    return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
  }
  if (!type_is(head.data() + 4, "ftyp") || !type_is(head.data() + 8, "crx ")) {
    return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
  }
  Cr3Scan scan(source);
  // The whole file is scanned as the top-level range, starting at depth 0.
  scan.scan(0, source.size(), 0);
  if (auto best = scan.take_best()) return std::move(*best);
  return tl::unexpected(PreviewUnavailable::NoEmbeddedPreview);
}

}  // namespace lumivane::media
