#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace lumivane::media {

// Deletes from the preview cache under `cache_root` every file (picture, size record, failure marker, both
// sizes) whose key `is_known` refuses, then answers the bytes the cache's files still occupy. Only files two
// levels down (size folder / two-character folder / file) count; folders are never removed; a folder or file
// that cannot be listed or deleted is skipped. A missing cache is 0 bytes.
std::uint64_t prune_preview_cache(const std::filesystem::path& cache_root,
                                  const std::function<bool(std::string_view key)>& is_known);

}  // namespace lumivane::media
