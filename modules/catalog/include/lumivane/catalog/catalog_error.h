#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <tl/expected.hpp>

#include "lumivane/catalog/sqlite.h"
#include "lumivane/core/core_error.h"
#include "lumivane/core/ipc_error.h"

namespace lumivane::catalog {

// A file or folder of the catalogue that the operating system refused.
struct IoFailure {
  std::string path;  // display text
  std::error_code error;
  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

// The database was written by a newer build.
struct SchemaTooNew {
  std::uint32_t database_version = 0;
  std::uint32_t supported_version = 0;
  friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
};

struct NotADirectory {
  std::string path;  // display text
  friend bool operator==(const NotADirectory&, const NotADirectory&) = default;
};

// A JSON writer's or reader's failure on a value the catalogue stores.
struct MetadataEncode {
  std::string message;
  friend bool operator==(const MetadataEncode&, const MetadataEncode&) = default;
};

// The order of the alternatives is the order of CatalogErrorKind.
enum class CatalogErrorKind { Sqlite, Io, SchemaTooNew, NotADirectory, Domain, MetadataEncode };

// The one error of the catalogue. Its text form is English and meant for the log only.
struct CatalogError {
  std::variant<SqliteError, IoFailure, SchemaTooNew, NotADirectory, core::CoreError, MetadataEncode> value;

  CatalogError(SqliteError e) : value(std::move(e)) {}  // NOLINT: every SQL failure is a catalogue error
  CatalogError(IoFailure e) : value(std::move(e)) {}
  CatalogError(SchemaTooNew e) : value(e) {}
  CatalogError(NotADirectory e) : value(std::move(e)) {}
  CatalogError(core::CoreError e) : value(std::move(e)) {}
  CatalogError(MetadataEncode e) : value(std::move(e)) {}

  CatalogErrorKind kind() const { return static_cast<CatalogErrorKind>(value.index()); }

  friend bool operator==(const CatalogError&, const CatalogError&) = default;
};

template <class T>
using CatalogResult = tl::expected<T, CatalogError>;

// "sqlite error: ...", "io error at <path>: ...", "schema is newer than this build (database 13, supported
// 12)",
// "<path> is not a directory", "domain error: ...", "failed to encode asset metadata: ...".
std::string catalog_error_text(const CatalogError& error);

// Logs the English text (ERROR, target lumivane_catalog::error) and returns the command error with the
// code's default Spanish sentence: InvalidInput for NotADirectory and Domain, LocalResource otherwise.
core::IpcError catalog_error_to_ipc(CatalogError error);

// Refuses the empty path and an existing non-folder with NotADirectory. A path that cannot be read (missing,
// unreachable) is accepted: the caller creates the folder or fails later on its own.
tl::expected<void, CatalogError> check_destination_folder(const std::filesystem::path& path);

}  // namespace lumivane::catalog
