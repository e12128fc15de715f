#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"

namespace lumivane::catalog {

// A cached answer of an AI skill.
struct CachedAiResult {
  std::string result;
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;

  friend bool operator==(const CachedAiResult&, const CachedAiResult&) = default;
};

// The answer stored under `cache_key`, counting the hit; none (and nothing counted) for an unknown key. A
// failing hit count fails the lookup.
CatalogResult<std::optional<CachedAiResult>> ai_cache_get(CatalogConnection& connection,
                                                          std::string_view cache_key);

// Stores an answer. Storing an existing key replaces result and token counts only: skill, model, created_at
// and hits stay those of the first store.
CatalogResult<void> ai_cache_put(CatalogConnection& connection, std::string_view cache_key,
                                 std::string_view skill, std::string_view model, std::string_view result,
                                 std::int64_t tokens_in, std::int64_t tokens_out);

}  // namespace lumivane::catalog
