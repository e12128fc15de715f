/*
 * Reads and writes a video's time marks and editing projects, and lists the videos a session can
 * still use, all through a CatalogConnection with numbered SQL parameters. Each function prepares
 * one statement, binds identifiers as text and maps result rows through a lambda or a row mapper.
 * Any error from the connection is handed back through fail. Writes check their input before
 * touching the database: marks by kind, range and per-video count, and projects by size and JSON
 * well-formedness. Labels are normalised by clean_mark_label, and times are stored as signed
 * 64-bit values through stored_time.
 */
#include "lumivane/catalog/video_repository.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lumivane/core/utf8.h"

#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

// Column positions 0 to 4 must match the order id, session_id, name, body, updated_at in whatever
// SELECT feeds this mapper.
SqlResult<VideoProjectRow> video_project_from_row(const SqliteRow& row) {
  SQL_TRY_ASSIGN(id, row.text(0));
  SQL_TRY_ASSIGN(session_id, row.text(1));
  SQL_TRY_ASSIGN(name, row.text(2));
  SQL_TRY_ASSIGN(body, row.text(3));
  SQL_TRY_ASSIGN(updated_at, row.text(4));
  return VideoProjectRow{std::move(id), std::move(session_id), std::move(name), std::move(body),
                         std::move(updated_at)};
}

CatalogResult<std::vector<core::VideoMark>> list_video_marks(CatalogConnection& connection,
                                                             const core::Identifier& asset_id) {
  // Marks come back ordered by start time, and marks that start at the same time are ordered by
  // creation time.
  constexpr std::string_view kSql =
      "SELECT id, kind, start_ms, end_ms, label, created_at\n"
      "FROM video_marks WHERE asset_id = ?1 ORDER BY start_ms, created_at";
  auto rows = connection.query_all(
      kSql,
      [&asset_id](const SqliteRow& row) -> SqlResult<core::VideoMark> {
        // asset_id is taken from the caller rather than read from the row, because the WHERE
        // clause already guarantees every row belongs to it.
        core::VideoMark mark;
        SQL_TRY_ASSIGN(id, row.text(0));
        SQL_TRY_ASSIGN(kind, row.text(1));
        SQL_TRY_ASSIGN(start_ms, row.integer(2));
        SQL_TRY_ASSIGN(end_ms, row.optional_integer(3));
        SQL_TRY_ASSIGN(label, row.text(4));
        SQL_TRY_ASSIGN(created_at, row.text(5));
        mark.id = std::move(id);
        mark.asset_id = asset_id;
        // A kind text that parse_mark_kind does not recognise reads as a Frame mark instead of
        // failing the whole listing.
        mark.kind = core::parse_mark_kind(kind).value_or(core::VideoMarkKind::Frame);
        mark.start_ms = unsigned_or_zero(start_ms);
        // A NULL or negative stored end leaves end_ms empty, so the mark reads as having no end.
        if (end_ms && *end_ms >= 0) {
          mark.end_ms = static_cast<std::uint64_t>(*end_ms);
        }
        mark.label = std::move(label);
        mark.created_at = std::move(created_at);
        return mark;
      },
      core::identifier_text(asset_id));
  if (!rows) {
    return fail(rows.error());
  }
  return std::move(*rows);
}

CatalogResult<std::vector<AssetRecord>> list_session_videos(CatalogConnection& connection,
                                                            const core::Identifier& session_id,
                                                            const core::Identifier& catalog_id,
                                                            std::uint32_t limit) {
  // The statement is static and is formatted only once, on the first call. Assets the session has
  // removed are excluded through session_removed_assets. The newest indexed assets come first,
  // with ties ordered by file name.
  static const std::string kSql = fmt::format(
      "SELECT {}\nFROM assets a\n"
      "WHERE a.catalog_id = ?1 AND a.kind = 'VIDEO'\n"
      "AND NOT EXISTS (SELECT 1 FROM session_removed_assets r WHERE r.session_id = ?2 AND r.asset_id = "
      "a.id)\n"
      "ORDER BY a.indexed_at DESC, a.file_name ASC\nLIMIT ?3",
      kAssetColumns);
  // The limit is widened to int64 for binding. A limit of 0 gives an empty list.
  auto rows = connection.query_all(kSql, asset_from_row, core::identifier_text(catalog_id),
                                   core::identifier_text(session_id), static_cast<std::int64_t>(limit));
  if (!rows) {
    return fail(rows.error());
  }
  return std::move(*rows);
}

// The label is converted to valid UTF-8, trimmed, and then cut to at most kMaxMarkLabelChars code
// points. pos advances by each decoded sequence's byte length, so the cut falls on a sequence
// boundary. For example, with a limit of 3, "  héllo " gives "hél", which is 4 bytes.
std::string clean_mark_label(std::string_view label) {
  const std::string whole = core::utf8_lossy(label);
  const std::string_view trimmed = core::trim_white_space(whole);
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < trimmed.size() && chars < kMaxMarkLabelChars; ++chars) {
    pos += core::decode_utf8_at(trimmed, pos).second;
  }
  return std::string(trimmed.substr(0, pos));
}

namespace {

// SQLite integers are signed 64-bit, so any larger unsigned value is clamped to INT64_MAX. For
// example, 2^63 is stored as 2^63-1.
std::int64_t stored_time(std::uint64_t ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(ms > kMax ? kMax : ms);
}

}  // namespace

CatalogResult<core::VideoMark> add_video_mark(CatalogConnection& connection, const core::Identifier& asset_id,
                                              core::VideoMarkKind kind, std::uint64_t start_ms,
                                              std::optional<std::uint64_t> end_ms, std::string_view label) {
  // A Frame mark is a single instant, so any end it was given is dropped. Every other kind needs
  // an end strictly after its start: start 1000 with end 1000 is refused.
  if (kind == core::VideoMarkKind::Frame) {
    end_ms.reset();
  } else if (!end_ms || *end_ms <= start_ms) {
    return fail(
        CatalogError(core::CoreError{core::CoreErrorKind::InvalidInput, "a range must end after it starts"}));
  }
  const std::string asset_text = core::identifier_text(asset_id);
  auto count = connection.query_one(
      "SELECT COUNT(*) FROM video_marks WHERE asset_id = ?1",
      [](const SqliteRow& row) { return row.integer(0); }, asset_text);
  if (!count) {
    return fail(count.error());
  }
  // The limit counts the marks already stored for this asset, so the insert that reaches
  // kMaxMarksPerVideo is still allowed and the next one is refused.
  if (*count >= kMaxMarksPerVideo) {
    return fail(
        CatalogError(core::CoreError{core::CoreErrorKind::InvalidInput, "this video has too many marks"}));
  }
  // The returned mark gets a fresh identifier and the current UTC time in RFC 3339 text, and its
  // label is already cleaned.
  core::VideoMark mark{core::identifier_text(core::new_identifier()),
                       asset_id,
                       kind,
                       start_ms,
                       end_ms,
                       clean_mark_label(label),
                       core::rfc3339_text(core::now_utc())};
  std::optional<std::int64_t> stored_end;
  if (end_ms) stored_end = stored_time(*end_ms);
  auto inserted = connection.execute(
      "INSERT INTO video_marks (id, asset_id, kind, start_ms, end_ms, label, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      mark.id, asset_text, core::mark_kind_text(kind), stored_time(start_ms), stored_end, mark.label,
      mark.created_at);
  if (!inserted) {
    return fail(inserted.error());
  }
  return mark;
}

CatalogResult<bool> remove_video_mark(CatalogConnection& connection, const core::Identifier& asset_id,
                                      std::string_view mark_id) {
  // Matching on asset_id as well means a mark id belonging to another video deletes nothing. The
  // result is false when no row matched.
  auto removed = connection.execute("DELETE FROM video_marks WHERE id = ?1 AND asset_id = ?2", mark_id,
                                    core::identifier_text(asset_id));
  if (!removed) {
    return fail(removed.error());
  }
  return *removed > 0;
}

CatalogResult<bool> upsert_video_project(CatalogConnection& connection, std::string_view project_id,
                                         std::string_view session_id, std::string_view name,
                                         std::string_view body) {
  // The size is checked before parsing, so an oversized body is never handed to the JSON parser.
  if (body.size() > kMaxProjectBodyBytes) {
    return fail(CatalogError(core::CoreError{core::CoreErrorKind::InvalidInput, "the project is too large"}));
  }
  // Only a validity test: the body is stored exactly as it came.
  try {
    const auto parsed = nlohmann::json::parse(body.begin(), body.end());
    (void)parsed;
  } catch (const std::exception& e) {
    // A parse failure is reported as MetadataEncode carrying the parser's message.
    return fail(CatalogError(MetadataEncode{e.what()}));
  }
  // ?5 fills both created_at and updated_at on insert. On conflict, only name, body and updated_at
  // change, so created_at and session_id keep their first values.
  constexpr std::string_view kSql =
      "INSERT INTO video_projects (id, session_id, name, body, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)\n"
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, body = excluded.body,\n"
      "updated_at = excluded.updated_at\n"
      "WHERE video_projects.session_id = excluded.session_id";
  auto changed =
      connection.execute(kSql, project_id, session_id, name, body, core::rfc3339_text(core::now_utc()));
  if (!changed) {
    return fail(changed.error());
  }
  // The conflict clause skips a row of another session; that must not look like a successful save.
  return *changed > 0;
}

}  // namespace lumivane::catalog
