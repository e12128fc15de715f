#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/sqlite.h"

namespace lumivane::catalog {

// The one connection to the catalogue database. Move-only; the desktop layer keeps it behind its own
// catalogue mutex, and every repository takes it from a caller that holds that mutex.
using CatalogConnection = SqliteConnection;

// The file name of the catalogue database inside the data folder.
inline constexpr std::string_view kCatalogFileName = "lumivane-catalog.db";

struct Migration {
  std::string_view name;
  std::string_view sql;  // one or more statements, run as one batch
  std::uint32_t version;
};

// The migrations compiled into this build, versions 1 to kSupportedSchemaVersion in order.
std::span<const Migration> catalog_migrations();

inline constexpr std::uint32_t kSupportedSchemaVersion = 12;

// Creates the folder that holds `database_path`, opens the file (read-write, created when missing, no URI
// interpretation: the path is made absolute first), sets WAL, synchronous NORMAL, foreign keys and a busy
// timeout of 10,000 ms, and applies the pending migrations.
CatalogResult<CatalogConnection> open_catalog(const std::filesystem::path& database_path);

// open_catalog of `data_dir` / "lumivane-catalog.db".
CatalogResult<CatalogConnection> open_catalog_in(const std::filesystem::path& data_dir);

// Brings the schema up to kSupportedSchemaVersion, each migration in its own transaction. A database whose
// recorded version is above the supported one is refused with SchemaTooNew and left unchanged.
tl::expected<void, CatalogError> run_migrations(CatalogConnection& connection);

// The highest version recorded in schema_migrations (0 when none).
CatalogResult<std::uint32_t> catalog_schema_version(CatalogConnection& connection);

}  // namespace lumivane::catalog
