/*
 * Implements the command that indexes a local folder into the catalogue, either on its own or
 * inside an import session. The coroutine reads and checks the arguments and answers at the first
 * failure. Otherwise it hands an IndexRequest to index_folder_body on the blocking pool and
 * answers with what that returns. The body holds the catalogue lock from start to end, so its
 * session checks, the ingest and the session-status writes are not interleaved with other
 * catalogue work. The prober and still-metadata reader passed to the ingest come from the two
 * exported helpers.
 */
#include "lumivane/desktop/index_folder_command.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/catalog/execution_record.h"
#include "lumivane/catalog/ingest.h"
#include "lumivane/catalog/session_bookkeeping.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/session_status.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/path_argument.h"
#include "lumivane/media/exif.h"
#include "lumivane/media/media_probe.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;
using Owner = std::optional<std::string>;

constexpr std::string_view kNotAFolder = "La ruta elegida no es una carpeta de este equipo.";
constexpr std::string_view kSignedInNeedsProject =
    "Con la sesión iniciada hay que importar dentro de un proyecto.";
constexpr std::string_view kFolderNotInWorkspace =
    "Esa carpeta no está disponible en este espacio de trabajo.";

tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

bool is_local_folder(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link to a directory counts as a folder; a missing path or any stat
  // failure gives false.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The id of the catalogue rooted at exactly `root_text`, if any.
catalog::CatalogResult<std::optional<core::Identifier>> folder_catalog(catalog::CatalogConnection& connection,
                                                                       const std::string& root_text) {
  // The match is on the exact text, so "/a/b" and "/a/b/" would be different roots; read_page_path
  // strips trailing slashes before the text gets here.
  auto found = connection.query_optional(
      "SELECT id FROM catalogs WHERE root_path = ?1",
      [](const catalog::SqliteRow& row) { return row.text(0); }, root_text);
  if (!found) return tl::unexpected(catalog::CatalogError(std::move(found.error())));
  if (!*found) return std::optional<core::Identifier>();
  // A stored id that does not parse is reported as a catalogue error, not treated as absent.
  auto id = core::parse_identifier(**found);
  if (!id) return tl::unexpected(catalog::CatalogError(std::move(id.error())));
  return std::optional<core::Identifier>(*id);
}

// Built by the coroutine, then only read by the blocking body. When session_id is empty, owner is
// always empty too, because the coroutine refuses a signed-in owner without a session.
struct IndexRequest {
  std::filesystem::path folder;
  std::string path_text;
  bool probe_media = false;
  std::optional<core::Identifier> session_id;
  Owner owner;
  core::CancelToken cancel;
};

// Everything after the argument checks, on the pool for blocking work with the catalog lock held throughout.
CommandResult index_folder_body(const AppState& state, const IndexRequest& request) {
  auto guard = state.catalog->lock();
  if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kCatalogLockPoisoned));
  catalog::CatalogConnection& connection = **guard;

  if (request.session_id) {
    // Checking ownership first means a session that belongs to another owner fails before anything
    // is written.
    auto session = catalog::load_owned_session(connection, *request.session_id, request.owner);
    if (!session) return tl::unexpected(std::move(session.error()));
  }

  auto existing = folder_catalog(connection, request.path_text);
  if (!existing) return catalog_failed(std::move(existing.error()));

  catalog::IngestOptions options = catalog::ingest_options_default();
  options.cancel = request.cancel;
  options.probe_media = request.probe_media;

  if (!request.session_id) {
    // Without a session the owner is empty, so this refuses only a folder whose existing catalogue
    // is not visible in that workspace. A folder with no catalogue yet goes on to a fresh ingest.
    if (*existing) {
      auto visible = catalog::catalog_visible(connection, **existing, request.owner);
      if (!visible) return catalog_failed(std::move(visible.error()));
      if (!*visible)
        return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kFolderNotInWorkspace));
    }
  } else {
    auto project = catalog::resolve_ingest_catalog(connection, *request.session_id, request.owner);
    if (!project) return tl::unexpected(std::move(project.error()));
    // The session is marked Ingesting before the ingest starts, and options.catalog_id then points
    // at its project catalogue, so the ingest writes into that project.
    if (auto status =
            catalog::set_session_status(connection, *request.session_id, core::SessionStatus::Ingesting);
        !status) {
      return catalog_failed(std::move(status.error()));
    }
    options.catalog_id = *project;
  }

  const auto prober = ingest_media_prober(state);
  auto outcome = catalog::ingest_with_record(connection, request.folder, options, *prober, *state.recorder,
                                             ingest_still_reader());

  // Without a session there is no status to update: a failure is passed straight back and a
  // success becomes the report.
  if (!request.session_id) {
    if (!outcome) return tl::unexpected(std::move(outcome.error()));
    return catalog::write_ingest_report(*outcome);
  }

  const core::Identifier& session = *request.session_id;
  if (!outcome) {
    // On failure the session is still linked to the project catalogue it was resolved to and
    // marked Failed, then the ingest error is returned. If either write fails, that catalogue
    // error is returned instead.
    if (auto linked = catalog::set_session_catalog(connection, session, *options.catalog_id); !linked) {
      return catalog_failed(std::move(linked.error()));
    }
    if (auto status = catalog::set_session_status(connection, session, core::SessionStatus::Failed);
        !status) {
      return catalog_failed(std::move(status.error()));
    }
    return tl::unexpected(std::move(outcome.error()));
  }
  if (auto linked = catalog::set_session_catalog(connection, session, *outcome->catalogId); !linked) {
    return catalog_failed(std::move(linked.error()));
  }
  // On success the session is linked to the catalogue the ingest reports, assets removed earlier
  // under this folder path are restored, and only then is the session moved to Reviewing. A
  // failure at any step stops the rest.
  if (auto restored = catalog::restore_removed_assets(connection, session, request.path_text); !restored) {
    return catalog_failed(std::move(restored.error()));
  }
  if (auto status = catalog::set_session_status(connection, session, core::SessionStatus::Reviewing);
      !status) {
    return catalog_failed(std::move(status.error()));
  }
  return catalog::write_ingest_report(*outcome);
}

}  // namespace

// Makes a new prober on each call, owned by the caller and built on the shared toolchain.
std::unique_ptr<core::MediaProber> ingest_media_prober(const AppState& state) {
  return std::make_unique<media::ToolchainProber>(state.toolchain);
}

const catalog::StillMetadataReader& ingest_still_reader() {
  // Built once and returned by reference, so callers may keep it beyond the call. A read error is
  // flattened to its display text, as the reader's type requires.
  static const catalog::StillMetadataReader reader =
      [](const std::filesystem::path& path) -> tl::expected<core::StillMetadata, std::string> {
    auto read = media::read_still_metadata(path);
    if (!read) return tl::unexpected(core::ipc_error_display(read.error()));
    return std::move(*read);
  };
  return reader;
}

Task<void> catalog_index_folder_command(std::shared_ptr<AppState> state, CommandCall call) {
  const ordered_json& args = call.args;
  // All arguments are read before any is checked. probeMetadata is true only when it is present,
  // boolean and true; a sessionId that is not a string is treated as absent.
  auto path = read_path_argument(args, "path", "catalog_index_folder", kNotAFolder);
  const bool probe_media = args.contains("probeMetadata") && args["probeMetadata"].is_boolean() &&
                           args["probeMetadata"].get<bool>();
  std::optional<std::string> session_text;
  if (args.contains("sessionId") && args["sessionId"].is_string())
    session_text = args["sessionId"].get<std::string>();

  // Checks run in a fixed order (path, folder on disk, owner, session id, then pairing), so the
  // first one that fails decides the answer.
  if (!path) {
    answer(call.responder, tl::unexpected(std::move(path.error())));
    co_return;
  }
  if (!is_local_folder(*path)) {
    answer(call.responder, tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kNotAFolder)));
    co_return;
  }
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(std::move(owner.error())));
    co_return;
  }
  IndexRequest request;
  if (session_text) {
    auto session = catalog::parse_session_id(*session_text);
    if (!session) {
      answer(call.responder, tl::unexpected(std::move(session.error())));
      co_return;
    }
    request.session_id = *session;
  }
  // A signed-in owner must import into a session; the reverse pairing, a session with no owner, is
  // allowed.
  if (*owner && !request.session_id) {
    answer(call.responder,
           tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kSignedInNeedsProject)));
    co_return;
  }
  request.folder = *path;
  // This is the lossy UTF-8 form of the native bytes, the same text that is compared with
  // catalogue roots and used to restore assets.
  request.path_text = core::utf8_lossy(path->native());
  request.probe_media = probe_media;
  request.owner = std::move(*owner);

  // A cancel sent while it runs stops it between two files.
  request.cancel = call.cancel;
  // Shared rather than moved into the capture: g++ 12 destroys init-captures of a lambda temporary inside a
  // co_await expression twice.
  const auto shared_request = std::make_shared<const IndexRequest>(std::move(request));
  auto work = [state, shared_request] { return index_folder_body(*state, *shared_request); };
  auto result = co_await run_blocking("catalog_index_folder", std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
