#pragma once

// The structure walkers that find the JPEG a camera raw file carries: the directory walk of TIFF-structured
// raws (DNG, CR2, NEF, ARW, ...) and the box scan of CR3 files. They read through a ByteSource, so tests and
// fuzz targets hand them bytes; the path-level routes are in raw_preview.h.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/media/byte_source.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::media {

using JpegBytes = std::vector<std::uint8_t>;

// A place in a file that may hold a JPEG.
struct PreviewCandidate {
  std::uint64_t offset;
  std::uint64_t length;

  friend bool operator==(const PreviewCandidate&, const PreviewCandidate&) = default;
};

// Fixed bounds of the TIFF walk.
inline constexpr std::uint64_t kMinCandidateLength = 16384;
inline constexpr std::uint64_t kMaxCandidateLength = 64ull * 1048576;
inline constexpr std::size_t kMaxCandidates = 32;
inline constexpr std::size_t kMaxVisitedIfds = 64;
inline constexpr std::uint32_t kMaxIfdEntries = 512;
inline constexpr std::uint64_t kMaxIfdBytes = 1048576;
inline constexpr std::uint32_t kMaxSubIfds = 64;
inline constexpr unsigned kMaxSubIfdDepth = 3;
inline constexpr std::uint64_t kMaxCandidateBytes = 128ull * 1048576;
inline constexpr unsigned kMaxFailedDecodes = 8;

// Fixed bounds of the CR3 scan.
inline constexpr std::uint64_t kMaxBoxes = 512;
inline constexpr unsigned kMaxBoxDepth = 6;
inline constexpr std::uint64_t kMaxLeafPayload = 8ull * 1048576;
inline constexpr std::uint64_t kMaxPayloadConsidered = 24ull * 1048576;
inline constexpr std::uint64_t kMinJpegLength = 16384;

// Whether candidate bytes decode as a JPEG; the program passes the bounded decoder.
using JpegCheck = std::function<bool(std::span<const std::uint8_t>)>;

// The header check and directory walk of a TIFF-structured file: the candidates to try, largest first (at
// most 32), or the answer when there is nothing to try (NO_EMBEDDED_PREVIEW, UNDECODABLE for damaged
// structure, UNREADABLE for a failing read).
tl::expected<std::vector<PreviewCandidate>, PreviewUnavailable> tiff_preview_candidates(ByteSource& source);

// The whole TIFF route over a source: the first candidate, largest first, that starts with FF D8 and passes
// `decodes`, within 128 MiB of candidate bytes and 8 failed decodes.
tl::expected<JpegBytes, PreviewUnavailable> tiff_embedded_preview(ByteSource& source,
                                                                  const JpegCheck& decodes);

// The CR3 route over a source: the longest JPEG (at least 16 KiB) found in the payloads of the box tree
// outside "mdat", or NO_EMBEDDED_PREVIEW. The bytes are not decoded here.
tl::expected<JpegBytes, PreviewUnavailable> cr3_preview(ByteSource& source);

}  // namespace lumivane::media
