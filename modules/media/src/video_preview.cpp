#include "video_preview.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "lumivane/media/toolchain.h"
#include "lumivane/media/video_frame.h"

namespace lumivane::media {

namespace {

// The user's own temporary folder first: a name in the shared /tmp can be taken by anyone.
std::filesystem::path temporary_root() {
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

std::uint64_t nanoseconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// Removes the scratch folder and everything in it, whatever happened inside.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> video_preview_frame(const std::filesystem::path& video) {
  const Toolchain toolchain = resolve_tool();
  const auto folder = temporary_root() / ("lumivane_vid_" + std::to_string(nanoseconds_since_epoch()));
  // Private and new: an existing folder of that name (a clash or someone else's) is never shared.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  const ScratchFolder scratch{folder};
  const auto frame = folder / "frame.jpg";
  if (!grab_video_frame(toolchain, video, frame, 1, 0)) return std::nullopt;
  std::ifstream in(frame, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  return bytes;
}

}  // namespace lumivane::media
