#include "lumivane/catalog/database.h"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "lumivane/core/log.h"
#include "lumivane/core/timestamp.h"
#include "lumivane/core/utf8.h"

namespace lumivane::catalog {

namespace {

// SQLite's own mutex is off: the desktop layer's catalogue mutex serializes every use of the connection.
// No SQLITE_OPEN_URI: a folder named "file:..." must stay a folder name.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

// Ten seconds is how long a statement waits for another connection's lock before it fails with a
// busy error.
constexpr int kBusyTimeoutMs = 10'000;

constexpr std::string_view kCreateMigrationsTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "  version INTEGER PRIMARY KEY NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  applied_at TEXT NOT NULL\n"
    ")";

// The migration SQL, its schema_migrations row and the COMMIT are chained in one transaction. A
// failure at any of these steps, including the commit itself, reaches the ROLLBACK below.
tl::expected<void, CatalogError> apply_migration(CatalogConnection& connection, const Migration& migration) {
  if (auto begun = connection.execute_batch("BEGIN DEFERRED"); !begun) {
    return tl::make_unexpected(CatalogError(std::move(begun.error())));
  }
  auto applied = connection.execute_batch(migration.sql).and_then([&]() -> SqlResult<void> {
    const std::string applied_at = core::rfc3339_text(core::now_utc());
    auto inserted =
        connection.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
                           static_cast<std::int64_t>(migration.version), migration.name, applied_at);
    if (!inserted) {
      return tl::make_unexpected(std::move(inserted.error()));
    }
    return connection.execute_batch("COMMIT");
  });
  if (!applied) {
    // The failing migration leaves no trace; earlier ones stay committed.
    (void)connection.execute_batch("ROLLBACK");
    return tl::make_unexpected(CatalogError(std::move(applied.error())));
  }
  return {};
}

}  // namespace

// An empty schema_migrations table reports version 0. Values outside the uint32 range are rejected
// instead of being truncated.
CatalogResult<std::uint32_t> catalog_schema_version(CatalogConnection& connection) {
  auto version = connection.query_one("SELECT COALESCE(MAX(version), 0) FROM schema_migrations",
                                      [](const SqliteRow& row) { return row.integer(0); });
  if (!version) {
    return tl::make_unexpected(CatalogError(std::move(version.error())));
  }
  if (*version < 0 || *version > std::numeric_limits<std::uint32_t>::max()) {
    return tl::make_unexpected(CatalogError(SqliteError::conversion_failure(
        0, SqlValueType::Integer, "schema version " + std::to_string(*version) + " is out of range")));
  }
  return static_cast<std::uint32_t>(*version);
}

tl::expected<void, CatalogError> run_migrations(CatalogConnection& connection) {
  // The table is created before the version is read, so a new, empty file reads as version 0 and
  // receives every migration.
  if (auto created = connection.execute_batch(kCreateMigrationsTable); !created) {
    return tl::make_unexpected(CatalogError(std::move(created.error())));
  }
  auto current = catalog_schema_version(connection);
  if (!current) {
    return tl::make_unexpected(std::move(current.error()));
  }
  if (*current > kSupportedSchemaVersion) {
    return tl::make_unexpected(CatalogError(SchemaTooNew{*current, kSupportedSchemaVersion}));
  }
  // Only migrations above the version read at the start are applied. A failure stops the loop, so
  // later migrations are not tried, and the error is returned.
  for (const Migration& migration : catalog_migrations()) {
    if (migration.version <= *current) {
      continue;
    }
    if (auto applied = apply_migration(connection, migration); !applied) {
      return applied;
    }
    LV_LOG_INFO("lumivane_catalog::migrations", "applied catalog migration",
                {"version", static_cast<std::uint64_t>(migration.version)},
                {"name", std::string(migration.name)});
  }
  return {};
}

CatalogResult<CatalogConnection> open_catalog(const std::filesystem::path& database_path) {
  std::error_code ec;
  // The path is made absolute first, so parent_path gives a real folder even for a bare file name.
  const std::filesystem::path path = std::filesystem::absolute(database_path, ec);
  if (ec) {
    return tl::make_unexpected(CatalogError(IoFailure{core::utf8_lossy(database_path.native()), ec}));
  }
  const std::filesystem::path folder = path.parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return tl::make_unexpected(CatalogError(IoFailure{core::utf8_lossy(folder.native()), ec}));
  }
  // The UTF-8 check comes after the folder is created, so a rejected path may still leave a new,
  // empty folder behind.
  if (!core::is_valid_utf8(path.native())) {
    return tl::make_unexpected(CatalogError(SqliteError::invalid_path("the path is not valid Unicode")));
  }

  auto opened = SqliteConnection::open(path.native(), kOpenFlags);
  if (!opened) {
    return tl::make_unexpected(CatalogError(std::move(opened.error())));
  }
  CatalogConnection connection = std::move(*opened);

  auto configured = connection.execute_batch("PRAGMA journal_mode = WAL")
                        .and_then([&] { return connection.execute_batch("PRAGMA synchronous = NORMAL"); })
                        .and_then([&] { return connection.execute_batch("PRAGMA foreign_keys = ON"); })
                        .and_then([&]() -> SqlResult<void> {
                          const int rc = sqlite3_busy_timeout(connection.native_handle(), kBusyTimeoutMs);
                          if (rc != SQLITE_OK) {
                            return tl::make_unexpected(
                                SqliteError::failure(rc, sqlite3_errmsg(connection.native_handle())));
                          }
                          return {};
                        });
  if (!configured) {
    return tl::make_unexpected(CatalogError(std::move(configured.error())));
  }
  if (auto migrated = run_migrations(connection); !migrated) {
    return tl::make_unexpected(std::move(migrated.error()));
  }
  return connection;
}

CatalogResult<CatalogConnection> open_catalog_in(const std::filesystem::path& data_dir) {
  return open_catalog(data_dir / kCatalogFileName);
}

}  // namespace lumivane::catalog
