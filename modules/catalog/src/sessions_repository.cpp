/*
 * Reads and writes sessions and the per-session view of their assets. Rows become sessions through
 * session_from_row, whose column positions follow kLoadSessionSql. session_for_owner and
 * load_owned_session add ownership and catalogue visibility on top of load_session, turning a
 * foreign or missing session into "not found" instead of an error. session_asset_rows joins each
 * asset with its analysis, score and decision for one session and decodes them in
 * session_asset_row_from_row.
 */
#include "lumivane/catalog/sessions_repository.h"

#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/core/media_metadata.h"
#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

namespace {

// The column order must match the indices read by session_from_row, from 0 for id to 8 for
// owner_id.
constexpr std::string_view kLoadSessionSql =
    "SELECT id, catalog_id, name, status, created_at, updated_at,\n"
    "pipeline_version, app_version, owner_id\n"
    "FROM sessions WHERE id = ?1";

// The columns of the first eleven entries follow kAssetColumns, so asset_from_row maps them.
constexpr std::string_view kSessionAssetRowsSql =
    "SELECT a.id, a.catalog_id, a.source_path, a.file_name, a.kind, a.byte_size,\n"
    "a.content_hash, a.modified_at, a.indexed_at, a.metadata, a.still,\n"
    "n.signals,\n"
    "s.value, s.components, s.recommended, s.reasons, s.scorer_version, s.scored_at,\n"
    "d.verdict\n"
    "FROM assets a\n"
    "LEFT JOIN analyses  n ON n.asset_id = a.id AND n.session_id = ?1\n"
    "LEFT JOIN scores    s ON s.asset_id = a.id AND s.session_id = ?1\n"
    "LEFT JOIN decisions d ON d.asset_id = a.id AND d.session_id = ?1\n"
    "WHERE a.catalog_id = ?2 AND a.kind <> 'VIDEO'\n"
    "AND NOT EXISTS (SELECT 1 FROM session_removed_assets r\n"
    "WHERE r.session_id = ?1 AND r.asset_id = a.id)\n"
    "ORDER BY s.value IS NULL, s.value DESC, a.file_name ASC\n"
    "LIMIT ?3";

// Columns 0 to 10 are the asset, 11 the analysis signals, 12 to 17 the score and 18 the verdict;
// each LEFT JOIN column is NULL when the asset has no row of that kind for the session.
SqlResult<SessionAssetRow> session_asset_row_from_row(const SqliteRow& row) {
  SessionAssetRow out;
  SQL_TRY_ASSIGN(asset, asset_from_row(row));
  out.asset = std::move(asset);

  SQL_TRY_ASSIGN(signals, row.optional_text(11));
  if (signals) {
    // Signals that fail to decode are dropped silently and the default signals stay, unlike score
    // components below, which fail the row.
    if (auto decoded = core::read_image_signals(*signals)) {
      out.signals = std::move(*decoded);
    }
  }

  // A NULL score value marks an unscored asset, whose score stays empty; once a value is present,
  // the other score columns must hold text or an integer as read, or the whole row fails.
  if (row.type(12) != SqlValueType::Null) {
    core::Score score;
    SQL_TRY_ASSIGN(value, row.real(12));
    SQL_TRY_ASSIGN(components_text, row.text(13));
    auto components = core::read_score_components(components_text);
    if (!components) {
      return tl::make_unexpected(
          SqliteError::conversion_failure(13, SqlValueType::Text, "score components are not JSON"));
    }
    SQL_TRY_ASSIGN(recommended, row.integer(14));
    SQL_TRY_ASSIGN(reasons_text, row.text(15));
    SQL_TRY_ASSIGN(scorer_version, row.text(16));
    SQL_TRY_ASSIGN(scored_at, row.text(17));
    score.value = value;
    score.components = *components;
    score.recommended = recommended != 0;
    // Reasons that are not readable JSON become an empty list instead of an error.
    score.reasons = core::read_string_list_json(reasons_text).value_or(std::vector<std::string>{});
    score.scorer_version = std::move(scorer_version);
    score.scored_at = std::move(scored_at);
    out.score = std::move(score);
  }

  SQL_TRY_ASSIGN(verdict, row.optional_text(18));
  if (verdict) {
    out.verdict = core::parse_verdict(*verdict);
  }
  return out;
}

}  // namespace

SqlResult<core::Session> session_from_row(const SqliteRow& row) {
  core::Session s;
  SQL_TRY_ASSIGN(id_text, row.text(0));
  auto id = core::parse_identifier(id_text);
  // A malformed id fails the row at column 0 instead of producing a session with a bad key.
  if (!id) {
    return tl::make_unexpected(
        SqliteError::conversion_failure(0, SqlValueType::Text, "session id is not a UUID"));
  }
  SQL_TRY_ASSIGN(catalog_id, row.optional_text(1));
  SQL_TRY_ASSIGN(name, row.text(2));
  SQL_TRY_ASSIGN(status, row.text(3));
  SQL_TRY_ASSIGN(created_at, row.text(4));
  SQL_TRY_ASSIGN(updated_at, row.text(5));
  SQL_TRY_ASSIGN(pipeline_version, row.text(6));
  SQL_TRY_ASSIGN(app_version, row.text(7));
  SQL_TRY_ASSIGN(owner_id, row.optional_text(8));
  s.id = *id;
  s.catalog_id = core::parse_optional_id(catalog_id);
  s.name = std::move(name);
  s.status = core::parse_session_status(status);
  s.created_at = std::move(created_at);
  s.updated_at = std::move(updated_at);
  s.pipeline_version = std::move(pipeline_version);
  s.app_version = std::move(app_version);
  s.owner_id = std::move(owner_id);
  return s;
}

CatalogResult<std::optional<core::Session>> load_session(CatalogConnection& connection,
                                                         const core::Identifier& session_id) {
  auto found =
      connection.query_optional(kLoadSessionSql, session_from_row, core::identifier_text(session_id));
  if (!found) {
    return fail(found.error());
  }
  return std::move(*found);
}

CatalogResult<std::optional<core::Session>> session_for_owner(CatalogConnection& connection,
                                                              const core::Identifier& session_id,
                                                              const std::optional<std::string>& owner) {
  auto session = load_session(connection, session_id);
  // A database error or an absent session is returned as it is.
  if (!session || !*session) {
    return session;
  }
  // The owner must match exactly: an empty owner matches only sessions with no owner, and a
  // mismatch looks the same as an absent session.
  if ((*session)->owner_id != owner) {
    return std::optional<core::Session>();
  }
  // A session linked to a catalogue the owner cannot see is hidden as well; a session with no
  // catalogue skips this check.
  if ((*session)->catalog_id) {
    auto visible = catalog_visible(connection, *(*session)->catalog_id, owner);
    if (!visible) {
      return tl::make_unexpected(std::move(visible.error()));
    }
    if (!*visible) {
      return std::optional<core::Session>();
    }
  }
  return session;
}

CatalogResult<std::vector<SessionAssetRow>> session_asset_rows(CatalogConnection& connection,
                                                               const core::Identifier& session_id,
                                                               const core::Identifier& catalog_id,
                                                               std::uint32_t limit) {
  // Rows come back scored first, highest score first, with ties and unscored assets ordered by
  // file name; videos and removed assets are left out, and at most limit rows are returned.
  auto rows = connection.query_all(kSessionAssetRowsSql, session_asset_row_from_row,
                                   core::identifier_text(session_id), core::identifier_text(catalog_id),
                                   static_cast<std::int64_t>(limit));
  if (!rows) {
    return fail(rows.error());
  }
  return std::move(*rows);
}

CatalogResult<void> insert_session(CatalogConnection& connection, const core::Session& session) {
  std::optional<std::string> catalog_text;
  // catalog_text stays empty for a session that has no catalogue.
  if (session.catalog_id) catalog_text = core::identifier_text(*session.catalog_id);
  auto inserted = connection.execute(
      "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version,\n"
      "app_version, owner_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      core::identifier_text(session.id), catalog_text, session.name,
      core::session_status_text(session.status), session.created_at, session.updated_at,
      session.pipeline_version, session.app_version, session.owner_id);
  if (!inserted) return fail(inserted.error());
  return {};
}

CatalogResult<std::vector<std::string>> session_ids_of_owner(CatalogConnection& connection,
                                                             const std::optional<std::string>& owner) {
  // "IS" compares NULL with NULL as equal, so the local workspace (no owner) matches only ownerless rows.
  auto ids = connection.query_all(
      "SELECT id FROM sessions WHERE owner_id IS ?1 ORDER BY updated_at DESC",
      [](const SqliteRow& row) { return row.text(0); }, owner);
  if (!ids) return fail(ids.error());
  return std::move(*ids);
}

CatalogResult<void> rename_session(CatalogConnection& connection, const core::Identifier& session_id,
                                   std::string_view name) {
  // The name is stored as given; an unknown id changes nothing and still succeeds.
  auto updated =
      connection.execute("UPDATE sessions SET name = ?2, updated_at = ?3 WHERE id = ?1",
                         core::identifier_text(session_id), name, core::rfc3339_text(core::now_utc()));
  if (!updated) return fail(updated.error());
  return {};
}

CatalogResult<bool> remove_session_asset(CatalogConnection& connection, const core::Identifier& session_id,
                                         const core::Identifier& asset_id, std::string_view removed_at) {
  auto inserted = connection.execute(
      "INSERT OR IGNORE INTO session_removed_assets (session_id, asset_id, removed_at) VALUES (?1, ?2, ?3)",
      core::identifier_text(session_id), core::identifier_text(asset_id), removed_at);
  if (!inserted) return fail(inserted.error());
  // True only when a new row was inserted; removing the same asset twice hits OR IGNORE and yields
  // false.
  return *inserted > 0;
}

tl::expected<core::Identifier, core::IpcError> parse_session_id(std::string_view text) {
  auto id = core::parse_identifier(text);
  if (!id) {
    return tl::make_unexpected(
        core::command_error(core::IpcErrorCode::InvalidInput, "Ese identificador de proyecto no es válido."));
  }
  return *id;
}

tl::expected<core::Session, core::IpcError> load_owned_session(CatalogConnection& connection,
                                                               const core::Identifier& session_id,
                                                               const std::optional<std::string>& owner) {
  auto session = session_for_owner(connection, session_id, owner);
  if (!session) {
    return tl::make_unexpected(catalog_error_to_ipc(std::move(session.error())));
  }
  // Missing and not-owned sessions get the same InvalidInput message, so a caller cannot tell
  // whether the id exists.
  if (!*session) {
    return tl::make_unexpected(
        core::command_error(core::IpcErrorCode::InvalidInput, "Ese proyecto no está disponible."));
  }
  return std::move(**session);
}

}  // namespace lumivane::catalog
