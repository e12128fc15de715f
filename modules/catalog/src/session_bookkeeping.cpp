/*
 * Keeps session-level bookkeeping in the catalogue: status and catalogue updates that stamp
 * updated_at, undoing asset removals under a path, the first finished export time, and aggregate
 * counts selected by SessionCount. Timestamps are stored as RFC 3339 text, and elapsed_ms_between
 * turns two of them into whole milliseconds.
 */
#include "lumivane/catalog/session_bookkeeping.h"

#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

namespace {

std::string now_text() {
  return core::rfc3339_text(core::now_utc());
}

// RFC 3339 date-time: nanoseconds since the Unix epoch, or none.
std::optional<__int128> parse_rfc3339_nanos(std::string_view text) {
  const auto t = core::parse_rfc3339(text);
  if (!t) return std::nullopt;
  // 128-bit arithmetic keeps seconds times one billion from overflowing for dates beyond the
  // roughly 292-year span that a signed 64-bit nanosecond count can hold.
  return static_cast<__int128>(t->seconds) * 1'000'000'000 + t->nanos;
}

// Every query binds the session id as ?1 and yields one integer row; each SUM is wrapped in
// COALESCE because SUM over no rows yields NULL.
std::string_view count_statement(SessionCount count) {
  switch (count) {
    case SessionCount::Assets:
      // Counts the assets of the session's catalogue minus those removed from the session; a
      // session with no catalogue gives a NULL catalog_id, which matches no asset, so the count is
      // 0.
      return "SELECT COUNT(*) FROM assets a\n"
             "WHERE a.catalog_id = (SELECT catalog_id FROM sessions WHERE id = ?1)\n"
             "AND NOT EXISTS (SELECT 1 FROM session_removed_assets r WHERE r.session_id = ?1 AND r.asset_id "
             "= a.id)";
    case SessionCount::Analysed:
      return "SELECT COUNT(*) FROM analyses WHERE session_id = ?1";
    case SessionCount::Scored:
      return "SELECT COUNT(*) FROM scores WHERE session_id = ?1";
    case SessionCount::Recommended:
      return "SELECT COUNT(*) FROM scores WHERE session_id = ?1 AND recommended = 1";
    case SessionCount::Accepted:
      return "SELECT COUNT(*) FROM decisions WHERE session_id = ?1 AND verdict = 'ACCEPTED'";
    case SessionCount::Rejected:
      return "SELECT COUNT(*) FROM decisions WHERE session_id = ?1 AND verdict = 'REJECTED'";
    case SessionCount::Overrides:
      // An override is a decision that goes against the stored recommendation: accepted while not
      // recommended, or rejected while recommended.
      return "SELECT COUNT(*) FROM decisions WHERE session_id = ?1\n"
             "AND ((verdict = 'ACCEPTED' AND recommended = 0) OR (verdict = 'REJECTED' AND recommended = 1))";
    case SessionCount::AnalysisDurationMs:
      return "SELECT COALESCE(SUM(duration_ms), 0) FROM analyses WHERE session_id = ?1";
    case SessionCount::IngestElapsedMs:
      return "SELECT COALESCE(SUM(elapsed_ms), 0) FROM ingest_runs WHERE session_id = ?1";
    case SessionCount::Exported:
      return "SELECT COALESCE(SUM(copied), 0) FROM exports WHERE session_id = ?1";
  }
  // Reached only for a value outside the enumerators, which then counts as 0.
  return "SELECT 0";
}

}  // namespace

CatalogResult<void> set_session_status(CatalogConnection& connection, const core::Identifier& session_id,
                                       core::SessionStatus status) {
  // An unknown session id updates no row and still returns success.
  auto updated =
      connection.execute("UPDATE sessions SET status = ?2, updated_at = ?3 WHERE id = ?1",
                         core::identifier_text(session_id), core::session_status_text(status), now_text());
  if (!updated) {
    return fail(updated.error());
  }
  return {};
}

CatalogResult<void> set_session_catalog(CatalogConnection& connection, const core::Identifier& session_id,
                                        const core::Identifier& catalog_id) {
  auto updated =
      connection.execute("UPDATE sessions SET catalog_id = ?2, updated_at = ?3 WHERE id = ?1",
                         core::identifier_text(session_id), core::identifier_text(catalog_id), now_text());
  if (!updated) {
    return fail(updated.error());
  }
  return {};
}

CatalogResult<void> restore_removed_assets(CatalogConnection& connection, const core::Identifier& session_id,
                                           std::string_view path) {
  // Paths are stored with the platform separator "/"; a backslash is an ordinary file-name character here.
  std::string_view trimmed = path;
  // Trailing slashes are stripped, so "/photos/" and "/photos" both yield the prefix "/photos/"; a
  // path made only of slashes yields "/", which matches every absolute path.
  while (!trimmed.empty() && trimmed.back() == '/') {
    trimmed.remove_suffix(1);
  }
  const std::string prefix = std::string(trimmed) + "/";
  // An asset comes back if its source path equals the given path exactly or starts with the
  // prefix; comparing with substr keeps % and _ literal, where LIKE would treat them as wildcards.
  constexpr std::string_view kSql =
      "DELETE FROM session_removed_assets\n"
      "WHERE session_id = ?1 AND asset_id IN (\n"
      "SELECT id FROM assets\n"
      "WHERE source_path = ?2 OR substr(source_path, 1, length(?3)) = ?3\n"
      ")";
  auto deleted = connection.execute(kSql, core::identifier_text(session_id), path, prefix);
  if (!deleted) {
    return fail(deleted.error());
  }
  return {};
}

CatalogResult<std::optional<std::string>> first_export_finished_at(CatalogConnection& connection,
                                                                   const core::Identifier& session_id) {
  // MIN over no matching rows still returns one NULL row, so query_one succeeds and the result is
  // an empty optional when no export has finished.
  auto found = connection.query_one(
      "SELECT MIN(finished_at) FROM exports\n"
      "WHERE session_id = ?1 AND status IN ('COMPLETE', 'PARTIAL', 'CANCELLED')",
      [](const SqliteRow& row) { return row.optional_text(0); }, core::identifier_text(session_id));
  if (!found) {
    return fail(found.error());
  }
  return std::move(*found);
}

std::optional<std::uint64_t> elapsed_ms_between(const std::optional<std::string>& end,
                                                std::string_view start) {
  if (!end) {
    return std::nullopt;
  }
  const auto start_ns = parse_rfc3339_nanos(start);
  const auto end_ns = parse_rfc3339_nanos(*end);
  if (!start_ns || !end_ns) {
    return std::nullopt;
  }
  // Example: start 10:00:00Z and end 10:00:01.9999Z differ by 1999900000 ns, which gives 1999 ms;
  // an end earlier than the start gives none instead of a wrapped-around value.
  const __int128 diff_ms = (*end_ns - *start_ns) / 1'000'000;  // truncation toward zero
  if (*end_ns < *start_ns) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(diff_ms);
}

CatalogResult<std::uint64_t> query_count(CatalogConnection& connection, SessionCount count,
                                         const core::Identifier& session_id) {
  auto value = connection.query_one(
      count_statement(count), [](const SqliteRow& row) { return row.integer(0); },
      core::identifier_text(session_id));
  if (!value) {
    return fail(value.error());
  }
  return unsigned_or_zero(*value);
}

}  // namespace lumivane::catalog
