// The EXIF reader on arbitrary bytes: every container recogniser and the directory parse.
#include <cstddef>
#include <cstdint>

#include "lumivane/media/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumivane::media::MemorySource source({data, size});
  auto read = lumivane::media::read_still_metadata(source);
  if (read && read->captured_at && read->captured_at->size() < 19) __builtin_trap();
  return 0;
}
