/*
 * Reads and writes the ai_results cache keyed by cache_key. A lookup maps the stored result and
 * token counts and, only on a hit, adds one to that row's hits. A store inserts a new row or, for
 * a key already present, overwrites result and token counts only, so skill, model, created_at and
 * hits of the earlier row stay.
 */
#include "lumivane/catalog/ai_cache.h"

#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

CatalogResult<std::optional<CachedAiResult>> ai_cache_get(CatalogConnection& connection,
                                                          std::string_view cache_key) {
  auto found = connection.query_optional(
      "SELECT result, tokens_in, tokens_out FROM ai_results WHERE cache_key = ?1",
      [](const SqliteRow& row) -> SqlResult<CachedAiResult> {
        SQL_TRY_ASSIGN(result, row.text(0));
        SQL_TRY_ASSIGN(tokens_in, row.integer(1));
        SQL_TRY_ASSIGN(tokens_out, row.integer(2));
        return CachedAiResult{std::move(result), unsigned_or_zero(tokens_in), unsigned_or_zero(tokens_out)};
      },
      cache_key);
  if (!found) {
    return fail(found.error());
  }
  // A miss returns empty and runs no update.
  if (!*found) {
    return std::optional<CachedAiResult>();
  }
  // The hit is counted after the read; if this update fails the whole call fails even though a row
  // was found.
  auto counted = connection.execute("UPDATE ai_results SET hits = hits + 1 WHERE cache_key = ?1", cache_key);
  if (!counted) {
    return fail(counted.error());
  }
  return std::move(*found);
}

CatalogResult<void> ai_cache_put(CatalogConnection& connection, std::string_view cache_key,
                                 std::string_view skill, std::string_view model, std::string_view result,
                                 std::int64_t tokens_in, std::int64_t tokens_out) {
  constexpr std::string_view kSql =
      "INSERT INTO ai_results (cache_key, skill, model, result, tokens_in, tokens_out, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
      "ON CONFLICT (cache_key) DO UPDATE SET result = excluded.result,\n"
      "tokens_in = excluded.tokens_in, tokens_out = excluded.tokens_out";
  // created_at is stamped now, but on a conflict the new value is not copied, so the first
  // creation time is kept.
  auto stored = connection.execute(kSql, cache_key, skill, model, result, tokens_in, tokens_out,
                                   core::rfc3339_text(core::now_utc()));
  if (!stored) {
    return fail(stored.error());
  }
  return {};
}

}  // namespace lumivane::catalog
