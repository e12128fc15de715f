/*
 * Turns each CatalogError alternative into readable text and maps catalogue failures to IPC
 * errors, logging the full text as it does so, because the IPC error carries only a default
 * message for its code. It also checks whether a path can serve as a destination folder.
 */
#include "lumivane/catalog/catalog_error.h"

#include <fmt/format.h>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"

namespace lumivane::catalog {

namespace {

struct TextOf {
  std::string operator()(const SqliteError& e) const { return "sqlite error: " + sqlite_error_text(e); }
  std::string operator()(const IoFailure& e) const {
    return fmt::format("io error at {}: {}", e.path, e.error.message());
  }
  std::string operator()(const SchemaTooNew& e) const {
    return fmt::format("schema is newer than this build (database {}, supported {})", e.database_version,
                       e.supported_version);
  }
  std::string operator()(const NotADirectory& e) const { return e.path + " is not a directory"; }
  std::string operator()(const core::CoreError& e) const {
    return "domain error: " + core::core_error_display(e);
  }
  std::string operator()(const MetadataEncode& e) const {
    return "failed to encode asset metadata: " + e.message;
  }
};

}  // namespace

// TextOf has one overload per alternative of error.value, so std::visit picks the text format for
// whichever alternative is held.
std::string catalog_error_text(const CatalogError& error) {
  return std::visit(TextOf{}, error.value);
}

core::IpcError catalog_error_to_ipc(CatalogError error) {
  LV_LOG_ERROR("lumivane_catalog::error", "catalog operation failed", {"error", catalog_error_text(error)});
  // Only NotADirectory and Domain are treated as bad input from the caller. Every other kind, and
  // any value the switch does not list, falls through to LocalResource.
  switch (error.kind()) {
    case CatalogErrorKind::NotADirectory:
    case CatalogErrorKind::Domain:
      return core::command_error_default(core::IpcErrorCode::InvalidInput);
    case CatalogErrorKind::Sqlite:
    case CatalogErrorKind::Io:
    case CatalogErrorKind::SchemaTooNew:
    case CatalogErrorKind::MetadataEncode:
      break;
  }
  return core::command_error_default(core::IpcErrorCode::LocalResource);
}

// An empty path is rejected with an empty name. A path that does not exist yet, or whose status
// cannot be read, is accepted. An existing directory passes, and anything else that exists, such
// as a regular file, is rejected.
tl::expected<void, CatalogError> check_destination_folder(const std::filesystem::path& path) {
  if (path.empty()) {
    return tl::make_unexpected(CatalogError(NotADirectory{""}));
  }
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return {};
  }
  if (std::filesystem::is_directory(status)) {
    return {};
  }
  return tl::make_unexpected(CatalogError(NotADirectory{core::utf8_lossy(path.native())}));
}

}  // namespace lumivane::catalog
