// The project reader on arbitrary text; whatever it accepts must write and read back to the same value, and
// the second writing must equal the first.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lumivane/media/project_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto project = lumivane::media::read_project_json(text);
  if (!project) return 0;
  const std::string written = lumivane::media::write_project_json(*project);
  const auto again = lumivane::media::read_project_json(written);
  if (!again || !(*again == *project)) __builtin_trap();
  if (lumivane::media::write_project_json(*again) != written) __builtin_trap();
  return 0;
}
