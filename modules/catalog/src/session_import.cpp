/*
 * Imports user-chosen paths into a session's catalogue. import_into_session resolves the
 * catalogue, marks the session Ingesting, links it, splits the paths with sort_paths, ingests each
 * folder and then all loose files in one call, and merges the per-part counts with add_report. It
 * then restores earlier removals under those paths and sets the session back to Reviewing; any
 * failing step returns at once with an IPC error.
 */
#include "lumivane/catalog/session_import.h"

#include <sys/stat.h>

#include <filesystem>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/ingest.h"
#include "lumivane/catalog/session_bookkeeping.h"
#include "lumivane/core/session_status.h"

namespace lumivane::catalog {
namespace {

tl::unexpected<core::IpcError> catalog_failed(CatalogError error) {
  return tl::unexpected(catalog_error_to_ipc(std::move(error)));
}

// The chosen paths sorted into folders and regular files, each group in the order given; the rest counted.
struct SortedPaths {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  // Paths that could not be stat-ed or are neither a folder nor a regular file; the caller also
  // adds the refused paths here.
  std::uint64_t missing = 0;
};

SortedPaths sort_paths(const std::vector<std::string>& paths) {
  SortedPaths out;
  for (const std::string& path : paths) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is sorted as a folder and a dangling link
    // counts as missing.
    const bool usable = ::stat(path.c_str(), &info) == 0;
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

void add_report(IngestReport& total, const IngestReport& part) {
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
  // Counters add up, while cancelled stays true once any part was cancelled; catalogId is not
  // merged here.
  total.cancelled = total.cancelled || part.cancelled;
}

}  // namespace

tl::expected<IngestReport, core::IpcError> import_into_session(CatalogConnection& connection,
                                                               const SessionImportRequest& request,
                                                               const core::MediaProber& prober,
                                                               const ExecutionRecorder& recorder,
                                                               const StillMetadataReader& read_still) {
  const core::Identifier& session = request.session_id;
  auto catalog_id = resolve_ingest_catalog(connection, session, request.owner);
  // The error from resolving the catalogue is passed on as it is, without going through
  // catalog_failed.
  if (!catalog_id) return tl::unexpected(std::move(catalog_id.error()));
  if (auto status = set_session_status(connection, session, core::SessionStatus::Ingesting); !status) {
    return catalog_failed(std::move(status.error()));
  }
  if (auto linked = set_session_catalog(connection, session, *catalog_id); !linked) {
    return catalog_failed(std::move(linked.error()));
  }

  SortedPaths sorted = sort_paths(request.paths);
  sorted.missing += request.refused;
  // Even with nothing usable, the session goes back to Reviewing before the InvalidInput error is
  // returned, so it is not left as Ingesting.
  if (sorted.folders.empty() && sorted.files.empty()) {
    if (auto status = set_session_status(connection, session, core::SessionStatus::Reviewing); !status) {
      return catalog_failed(std::move(status.error()));
    }
    return tl::unexpected(
        core::command_error(core::IpcErrorCode::InvalidInput, "No encontré esos archivos en este equipo."));
  }

  IngestOptions options = ingest_options_default();
  options.cancel = request.cancel;
  options.probe_media = request.probe_media;
  options.catalog_id = *catalog_id;
  options.session_id = session;

  IngestReport total;
  total.catalogId = *catalog_id;
  for (const std::string& folder : sorted.folders) {
    auto part = ingest_with_record(connection, folder, options, prober, recorder, read_still);
    // A failing folder stops the import, and the counts gathered from earlier folders are not
    // returned.
    if (!part) return tl::unexpected(std::move(part.error()));
    add_report(total, *part);
  }
  if (!sorted.files.empty()) {
    const std::vector<std::filesystem::path> files(sorted.files.begin(), sorted.files.end());
    auto part = ingest_files(connection, *catalog_id, files, options, prober, read_still);
    if (!part) return catalog_failed(std::move(part.error()));
    add_report(total, *part);
  }
  // Missing and refused paths are reported as failures; for example, two folders plus one vanished
  // file add 1 to failed.
  total.failed += sorted.missing;

  // Each path as the user gave it: a folder typed with a trailing "/" still brings back what lies inside.
  for (const auto* group : {&sorted.folders, &sorted.files}) {
    for (const std::string& path : *group) {
      if (auto restored = restore_removed_assets(connection, session, path); !restored) {
        return catalog_failed(std::move(restored.error()));
      }
    }
  }
  if (auto status = set_session_status(connection, session, core::SessionStatus::Reviewing); !status) {
    return catalog_failed(std::move(status.error()));
  }
  return total;
}

}  // namespace lumivane::catalog
