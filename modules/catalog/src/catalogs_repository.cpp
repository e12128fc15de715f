/*
 * Manages catalogue rows: finding or creating a catalogue by root path, stamping index times,
 * listing per-catalogue asset totals, and archiving. It also decides visibility from the sessions
 * that use a catalogue. catalog_visible combines catalog_owned_by with catalog_state, and
 * archive_catalog refuses while any non-archived session still refers to the catalogue. Errors
 * come back as CatalogResult failures, while "not found" and "not allowed" are plain false values
 * or CatalogState::Missing.
 */
#include "lumivane/catalog/catalogs_repository.h"

#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

namespace {

std::string now_text() {
  return core::rfc3339_text(core::now_utc());
}

SqlResult<std::int64_t> read_integer0(const SqliteRow& row) {
  return row.integer(0);
}

// EXISTS always yields exactly one row holding 0 or 1, so query_one suits it even when the id is
// absent.
CatalogResult<bool> catalog_exists(CatalogConnection& connection, const std::string& id) {
  auto exists =
      connection.query_one("SELECT EXISTS(SELECT 1 FROM catalogs WHERE id = ?1)", read_integer0, id);
  if (!exists) {
    return fail(exists.error());
  }
  return *exists != 0;
}

}  // namespace

CatalogResult<core::Identifier> catalog_get_or_create(CatalogConnection& connection, std::string_view name,
                                                      std::string_view root_path) {
  // Catalogues are keyed by root_path, so calling this twice with the same path returns the same
  // id. The name is stored only when the row is first created.
  auto found = connection.query_optional(
      "SELECT id FROM catalogs WHERE root_path = ?1", [](const SqliteRow& row) { return row.text(0); },
      root_path);
  if (!found) {
    return fail(found.error());
  }
  if (*found) {
    // A stored id that is not a UUID counts as not found; the insert below then fails on root_path.
    if (auto id = core::parse_identifier(**found)) {
      return *id;
    }
  }
  const core::Identifier id = core::new_identifier();
  auto inserted =
      connection.execute("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, ?2, ?3, ?4)",
                         core::identifier_text(id), name, root_path, now_text());
  if (!inserted) {
    return fail(inserted.error());
  }
  return id;
}

CatalogResult<void> set_catalog_last_indexed(CatalogConnection& connection,
                                             const core::Identifier& catalog_id) {
  // An id with no row updates nothing and still reports success.
  auto updated = connection.execute("UPDATE catalogs SET last_indexed_at = ?2 WHERE id = ?1",
                                    core::identifier_text(catalog_id), now_text());
  if (!updated) {
    return fail(updated.error());
  }
  return {};
}

CatalogResult<std::vector<CatalogSummary>> list_catalog_summaries(CatalogConnection& connection) {
  // The LEFT JOIN keeps catalogues that have no assets. For those, COUNT(a.id) is 0 and COALESCE
  // turns the NULL sum into 0. Catalogues are listed oldest first.
  constexpr std::string_view kSql =
      "SELECT c.id, c.name, c.root_path, c.last_indexed_at, COUNT(a.id), COALESCE(SUM(a.byte_size), 0)\n"
      "FROM catalogs c\n"
      "LEFT JOIN assets a ON a.catalog_id = c.id\n"
      "GROUP BY c.id\n"
      "ORDER BY c.created_at ASC";
  auto rows = connection.query_all(kSql, [](const SqliteRow& row) -> SqlResult<CatalogSummary> {
    CatalogSummary s;
    SQL_TRY_ASSIGN(id_text, row.text(0));
    auto id = core::parse_identifier(id_text);
    if (!id) {
      return tl::make_unexpected(
          SqliteError::conversion_failure(0, SqlValueType::Text, "catalog id is not a UUID"));
    }
    s.id = *id;
    SQL_TRY_ASSIGN(name, row.text(1));
    SQL_TRY_ASSIGN(root_path, row.text(2));
    SQL_TRY_ASSIGN(last_indexed_at, row.optional_text(3));
    SQL_TRY_ASSIGN(count, row.integer(4));
    SQL_TRY_ASSIGN(total, row.integer(5));
    s.name = std::move(name);
    s.root_path = std::move(root_path);
    s.last_indexed_at = std::move(last_indexed_at);
    s.asset_count = unsigned_or_zero(count);
    s.total_bytes = unsigned_or_zero(total);
    return s;
  });
  if (!rows) {
    return fail(rows.error());
  }
  return std::move(*rows);
}

// Uses query_optional because a missing row must be told apart from a row whose archived_at is
// NULL: the first is Missing, the second is Active.
CatalogResult<CatalogState> catalog_state(CatalogConnection& connection, const core::Identifier& catalog_id) {
  // The archive time is read loosely: any non-NULL value means archived.
  auto found = connection.query_optional(
      "SELECT archived_at FROM catalogs WHERE id = ?1",
      [](const SqliteRow& row) -> SqlResult<bool> { return row.type(0) != SqlValueType::Null; },
      core::identifier_text(catalog_id));
  if (!found) {
    return fail(found.error());
  }
  if (!*found) {
    return CatalogState::Missing;
  }
  return **found ? CatalogState::Archived : CatalogState::Active;
}

CatalogResult<bool> archive_catalog(CatalogConnection& connection, const core::Identifier& catalog_id) {
  auto state = catalog_state(connection, catalog_id);
  if (!state) {
    return tl::make_unexpected(std::move(state.error()));
  }
  // Archiving an archived catalogue reports success, so the call can safely be repeated. A missing
  // catalogue reports false.
  if (*state == CatalogState::Archived) {
    return true;
  }
  if (*state == CatalogState::Missing) {
    return false;
  }
  const std::string id = core::identifier_text(catalog_id);
  auto in_use = connection.query_one(
      "SELECT COUNT(*) FROM sessions WHERE catalog_id = ?1 AND status <> 'ARCHIVED'", read_integer0, id);
  if (!in_use) {
    return fail(in_use.error());
  }
  // Any session whose status is not 'ARCHIVED' blocks archiving, and this is also reported as
  // false.
  if (*in_use > 0) {
    return false;
  }
  // The archived_at IS NULL guard means the update changes no row if the catalogue was archived
  // after the state check, and then the result is false.
  auto updated = connection.execute(
      "UPDATE catalogs SET archived_at = ?2 WHERE id = ?1 AND archived_at IS NULL", id, now_text());
  if (!updated) {
    return fail(updated.error());
  }
  return *updated == 1;
}

// A missing catalogue gives false. An existing one is cleared and gives true, even if it was not
// archived.
CatalogResult<bool> unarchive_catalog(CatalogConnection& connection, const core::Identifier& catalog_id) {
  const std::string id = core::identifier_text(catalog_id);
  auto exists = catalog_exists(connection, id);
  if (!exists || !*exists) {
    return exists;
  }
  auto updated = connection.execute("UPDATE catalogs SET archived_at = NULL WHERE id = ?1", id);
  if (!updated) {
    return fail(updated.error());
  }
  return true;
}

CatalogResult<bool> catalog_owned_by(CatalogConnection& connection, const core::Identifier& catalog_id,
                                     const std::optional<std::string>& owner) {
  const std::string id = core::identifier_text(catalog_id);
  auto exists = catalog_exists(connection, id);
  if (!exists || !*exists) {
    return exists;
  }
  // total counts every session of the catalogue, and matching counts those whose owner_id equals
  // ?2. When ?2 is NULL, matching counts the sessions with no owner instead.
  constexpr std::string_view kSql =
      "SELECT COUNT(*),\n"
      "COALESCE(SUM(CASE\n"
      "WHEN ((?2 IS NULL AND owner_id IS NULL)\n"
      "OR (?2 IS NOT NULL AND owner_id = ?2))\n"
      "THEN 1 ELSE 0 END), 0)\n"
      "FROM sessions\n"
      "WHERE catalog_id = ?1";
  struct Counts {
    std::int64_t total;
    std::int64_t matching;
  };
  auto counts = connection.query_one(
      kSql,
      [](const SqliteRow& row) -> SqlResult<Counts> {
        SQL_TRY_ASSIGN(total, row.integer(0));
        SQL_TRY_ASSIGN(matching, row.integer(1));
        return Counts{total, matching};
      },
      id, owner);
  if (!counts) {
    return fail(counts.error());
  }
  // For example, owner "u" with two sessions both owned by "u" gives total 2 and matching 2, so
  // the result is true. With no sessions at all, total is 0 and the result is false. For a caller
  // with no owner, a catalogue that has no sessions is owned, and so is one whose sessions all
  // have no owner.
  if (owner) {
    return counts->total > 0 && counts->matching == counts->total;
  }
  return counts->total == 0 || counts->matching == counts->total;
}

// A catalogue is visible only if it exists, the caller owns it, and it is not archived. Ownership
// is checked first, so a catalogue the caller does not own is never reported as Missing or
// Archived.
CatalogResult<bool> catalog_visible(CatalogConnection& connection, const core::Identifier& catalog_id,
                                    const std::optional<std::string>& owner) {
  auto owned = catalog_owned_by(connection, catalog_id, owner);
  if (!owned || !*owned) {
    return owned;
  }
  auto state = catalog_state(connection, catalog_id);
  if (!state) {
    return tl::make_unexpected(std::move(state.error()));
  }
  return *state != CatalogState::Archived;
}

}  // namespace lumivane::catalog
