// The CR3 box scan on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "lumivane/media/raw_walkers.h"

// Runs the CR3 preview scan on fuzz bytes, trapping if a returned JPEG is shorter than
// kMinJpegLength or lacks a final 0xD9.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumivane::media::MemorySource source({data, size});
  auto jpeg = lumivane::media::cr3_preview(source);
  if (jpeg && (jpeg->size() < lumivane::media::kMinJpegLength || jpeg->back() != 0xD9)) __builtin_trap();
  return 0;
}
