#include "lumivane/catalog/video_repository.h"

#include <nlohmann/json.hpp>

#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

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
  constexpr std::string_view kSql =
      "SELECT id, kind, start_ms, end_ms, label, created_at\n"
      "FROM video_marks WHERE asset_id = ?1 ORDER BY start_ms, created_at";
  auto rows = connection.query_all(
      kSql,
      [&asset_id](const SqliteRow& row) -> SqlResult<core::VideoMark> {
        core::VideoMark mark;
        SQL_TRY_ASSIGN(id, row.text(0));
        SQL_TRY_ASSIGN(kind, row.text(1));
        SQL_TRY_ASSIGN(start_ms, row.integer(2));
        SQL_TRY_ASSIGN(end_ms, row.optional_integer(3));
        SQL_TRY_ASSIGN(label, row.text(4));
        SQL_TRY_ASSIGN(created_at, row.text(5));
        mark.id = std::move(id);
        mark.asset_id = asset_id;
        mark.kind = core::parse_mark_kind(kind).value_or(core::VideoMarkKind::Frame);
        mark.start_ms = unsigned_or_zero(start_ms);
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

CatalogResult<bool> upsert_video_project(CatalogConnection& connection, std::string_view project_id,
                                         std::string_view session_id, std::string_view name,
                                         std::string_view body) {
  if (body.size() > kMaxProjectBodyBytes) {
    return fail(CatalogError(core::CoreError{core::CoreErrorKind::InvalidInput, "the project is too large"}));
  }
  // Only a validity test: the body is stored exactly as it came.
  try {
    const auto parsed = nlohmann::json::parse(body.begin(), body.end());
    (void)parsed;
  } catch (const std::exception& e) {
    return fail(CatalogError(MetadataEncode{e.what()}));
  }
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
