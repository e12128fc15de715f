// The directory walk and candidate choice of TIFF-structured raws on arbitrary bytes. Candidates "decode"
// when their fourth byte is even, so the try loop runs too.
#include <cstddef>
#include <cstdint>

#include "lumivane/media/raw_walkers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumivane::media::MemorySource source({data, size});
  auto candidates = lumivane::media::tiff_preview_candidates(source);
  if (candidates && candidates->size() > lumivane::media::kMaxCandidates) __builtin_trap();
  auto jpeg = lumivane::media::tiff_embedded_preview(
      source, [](std::span<const std::uint8_t> bytes) { return bytes.size() > 3 && bytes[3] % 2 == 0; });
  if (jpeg && (jpeg->size() < 2 || (*jpeg)[0] != 0xFF || (*jpeg)[1] != 0xD8)) __builtin_trap();
  return 0;
}
