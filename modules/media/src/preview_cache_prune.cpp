#include "lumivane/media/preview_cache_prune.h"

#include <system_error>

#include "lumivane/core/utf8.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::media {
namespace fs = std::filesystem;
namespace {

// Calls `visit` with each entry of each folder inside each size folder; anything that cannot be listed is
// passed over.
template <typename Visit>
void for_each_entry(const fs::path& folder, Visit&& visit) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) visit(*it);
}

template <typename Visit>
void for_each_cached_entry(const fs::path& cache_root, Visit&& visit) {
  for (PreviewSize size : {PreviewSize::Grid, PreviewSize::Loupe}) {
    for_each_entry(cache_root / preview_size_folder(size),
                   [&](const fs::directory_entry& group) { for_each_entry(group.path(), visit); });
  }
}

}  // namespace

std::uint64_t prune_preview_cache(const fs::path& cache_root,
                                  const std::function<bool(std::string_view key)>& is_known) {
  for_each_cached_entry(cache_root, [&](const fs::directory_entry& entry) {
    const std::string key = entry.path().stem().native();
    if (!core::is_valid_utf8(key) || is_known(key)) return;
    std::error_code ec;
    // Only files go: a folder found here is left alone, even an empty one.
    if (fs::is_directory(entry.symlink_status(ec))) return;
    fs::remove(entry.path(), ec);
  });

  std::uint64_t bytes = 0;
  for_each_cached_entry(cache_root, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (!fs::is_regular_file(entry.symlink_status(ec))) return;
    const std::uintmax_t size = entry.file_size(ec);
    if (!ec) bytes += size;
  });
  return bytes;
}

}  // namespace lumivane::media
