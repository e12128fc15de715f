#include "lumivane/desktop/session_import_command.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/ingest.h"
#include "lumivane/catalog/session_bookkeeping.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/session_status.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/execution_record.h"
#include "lumivane/desktop/index_folder_command.h"
#include "lumivane/desktop/session_commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;

constexpr std::size_t kMaxPaths = 5000;

tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

struct ImportRequest {
  SessionCallStart start;
  std::vector<std::string> paths;
  bool probe_media = false;
};

// The chosen paths sorted into folders and regular files, each group in the order given; the rest counted.
struct SortedPaths {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::uint64_t missing = 0;
};

// A path that is not absolute is missing: read against the process's working folder it could name anything.
SortedPaths sort_paths(const std::vector<std::string>& paths) {
  SortedPaths out;
  for (const std::string& path : paths) {
    struct stat info {};
    const bool usable = !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos &&
                        core::is_valid_utf8(path) && ::stat(path.c_str(), &info) == 0;
    if (usable && S_ISDIR(info.st_mode)) {
      out.folders.push_back(path);
    } else if (usable && S_ISREG(info.st_mode)) {
      out.files.push_back(path);
    } else {
      ++out.missing;
    }
  }
  return out;
}

void add_report(catalog::IngestReport& total, const catalog::IngestReport& part) {
  total.scanned += part.scanned;
  total.added += part.added;
  total.unchanged += part.unchanged;
  total.skippedNonMedia += part.skippedNonMedia;
  total.failed += part.failed;
  total.probeAttempted += part.probeAttempted;
  total.probeSucceeded += part.probeSucceeded;
  total.probeFailed += part.probeFailed;
  total.suspect += part.suspect;
  total.elapsedMs += part.elapsedMs;
  total.cancelled = total.cancelled || part.cancelled;
}

CommandResult import_body(const AppState& state, const ImportRequest& request) {
  return with_catalog(state.catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
    const core::Identifier& session = request.start.session_id;
    auto catalog_id = resolve_ingest_catalog(connection, session, request.start.owner);
    if (!catalog_id) return tl::unexpected(std::move(catalog_id.error()));
    if (auto status = catalog::set_session_status(connection, session, core::SessionStatus::Ingesting);
        !status) {
      return catalog_failed(std::move(status.error()));
    }
    if (auto linked = catalog::set_session_catalog(connection, session, *catalog_id); !linked) {
      return catalog_failed(std::move(linked.error()));
    }

    const SortedPaths sorted = sort_paths(request.paths);
    if (sorted.folders.empty() && sorted.files.empty()) {
      if (auto status = catalog::set_session_status(connection, session, core::SessionStatus::Reviewing);
          !status) {
        return catalog_failed(std::move(status.error()));
      }
      return tl::unexpected(
          core::command_error(IpcErrorCode::InvalidInput, "No encontré esos archivos en este equipo."));
    }

    catalog::IngestOptions options = catalog::ingest_options_default();
    options.cancel = state.cancel;
    options.probe_media = request.probe_media;
    options.catalog_id = *catalog_id;
    options.session_id = session;
    const core::MediaProber& prober = ingest_media_prober(state);

    catalog::IngestReport total;
    total.catalogId = *catalog_id;
    for (const std::string& folder : sorted.folders) {
      auto part = ingest_with_record(connection, folder, options, prober, *state.recorder);
      if (!part) return tl::unexpected(std::move(part.error()));
      add_report(total, *part);
    }
    if (!sorted.files.empty()) {
      const std::vector<std::filesystem::path> files(sorted.files.begin(), sorted.files.end());
      auto part = catalog::ingest_files(connection, *catalog_id, files, options, prober);
      if (!part) return catalog_failed(std::move(part.error()));
      add_report(total, *part);
    }
    total.failed += sorted.missing;

    for (const auto* group : {&sorted.folders, &sorted.files}) {
      for (const std::string& path : *group) {
        if (auto restored = catalog::restore_removed_assets(connection, session, path); !restored) {
          return catalog_failed(std::move(restored.error()));
        }
      }
    }
    if (auto status = catalog::set_session_status(connection, session, core::SessionStatus::Reviewing);
        !status) {
      return catalog_failed(std::move(status.error()));
    }
    return catalog::write_ingest_report(total);
  });
}

}  // namespace

Task<void> session_import_command(std::shared_ptr<AppState> state, CommandCall call) {
  const ordered_json& paths = call.args.at("paths");
  if (paths.empty() || paths.size() > kMaxPaths) {
    answer(call.responder, tl::unexpected(core::command_error(IpcErrorCode::InvalidInput,
                                                              "Elige entre 1 y 5000 archivos o carpetas.")));
    co_return;
  }
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto request = std::make_shared<ImportRequest>();
  request->start = std::move(*start);
  for (const auto& path : paths) request->paths.push_back(path.get<std::string>());
  request->probe_media = call.args.at("probeMetadata").get<bool>();

  // A cancel sent before this import must not stop it; one sent while it runs stops it between two files.
  state->cancel->store(false);
  auto work = [state, request = std::shared_ptr<const ImportRequest>(std::move(request))] {
    return import_body(*state, *request);
  };
  auto result = co_await run_blocking("session_import", std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
