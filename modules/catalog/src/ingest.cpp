/*
 * Runs catalogue ingests. ingest_folder walks a directory, recursively if asked, and ingest_files
 * takes an explicit list of paths. Both send each file through ingest_one, which classifies it,
 * calls index_file and adds to the counters of one IngestReport. Cancellation is polled before
 * each file, so a cancelled run keeps what it already indexed. Afterwards both stamp the
 * catalogue's last-indexed time, but only ingest_folder resolves or creates the catalogue and
 * stores the run's counters in ingest_runs.
 */
#include "lumivane/catalog/ingest.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "folder_walk.h"
#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/core/log.h"
#include "lumivane/core/timestamp.h"
#include "lumivane/core/utf8.h"
#include "sql_result.h"

namespace lumivane::catalog {
namespace {

constexpr std::string_view kTarget = "lumivane_catalog::ingest";

constexpr std::string_view kInsertRun =
    "INSERT INTO ingest_runs\n"
    "             (id, catalog_id, started_at, finished_at, scanned, added, unchanged,\n"
    "              skipped_non_media, failed, probe_attempted, probe_succeeded,\n"
    "              probe_failed, elapsed_ms, app_version, session_id)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

using Stopwatch = std::chrono::steady_clock;

// steady_clock is monotonic, so wall-clock changes do not distort the result; the negative guard
// only keeps the cast defined.
std::uint64_t elapsed_ms(Stopwatch::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Stopwatch::now() - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Counters are stored in signed 64-bit SQLite integers, so values above the maximum are clamped to
// it.
std::int64_t stored(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

bool cancelled(const IngestOptions& options) {
  return options.cancel.cancelled();
}

// The folder's own name for its catalogue: the last component (trailing separators ignored) when it is valid
// UTF-8, else nothing.
std::optional<std::string> folder_name(const std::filesystem::path& folder) {
  // For "/photos/trip/" filename() is empty, so the parent "/photos/trip" gives "trip"; for "/"
  // both are empty and the caller falls back to the whole path text.
  std::filesystem::path last = folder.filename();
  if (last.empty()) last = folder.parent_path().filename();
  if (last.empty() || !core::is_valid_utf8(last.native())) return std::nullopt;
  return last.string();
}

// Counts one file: classification, index_file and its outcome. Shared by both ingests; `count_probes` is off
// for the list of chosen files.
void ingest_one(CatalogConnection& connection, const core::Identifier& catalog_id,
                const std::filesystem::path& path, const IngestOptions& options,
                const core::MediaProber& prober, const StillMetadataReader& read_still, bool count_probes,
                IngestReport& report) {
  // Each call adds one to scanned and exactly one of skippedNonMedia, failed, unchanged or added.
  ++report.scanned;
  const core::AssetKind kind = core::asset_kind_for_path(path);
  if (kind == core::AssetKind::Unknown) {
    ++report.skippedNonMedia;
    return;
  }
  auto outcome = index_file(connection, catalog_id, path, kind, options.probe_media, options.probe_stills,
                            prober, read_still);
  if (!outcome) {
    LV_LOG_WARN(kTarget, "failed to index file", {"path", core::utf8_lossy(path.native())},
                {"error", catalog_error_text(outcome.error())});
    ++report.failed;
    return;
  }
  // suspect is an extra tally that overlaps added.
  if (outcome->suspect) ++report.suspect;
  if (outcome->unchanged) {
    ++report.unchanged;
  } else {
    ++report.added;
  }
  // NotAttempted adds to neither probe counter.
  if (!count_probes) return;
  if (outcome->probe == ProbeOutcome::Succeeded) {
    ++report.probeAttempted;
    ++report.probeSucceeded;
  } else if (outcome->probe == ProbeOutcome::Failed) {
    ++report.probeAttempted;
    ++report.probeFailed;
  }
}

}  // namespace

// ordered_json keeps insertion order, so the keys come out in exactly this sequence; catalogId is
// null until an ingest has set it.
nlohmann::ordered_json write_ingest_report(const IngestReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["catalogId"] = report.catalogId ? nlohmann::ordered_json(core::identifier_text(*report.catalogId))
                                      : nlohmann::ordered_json(nullptr);
  out["scanned"] = report.scanned;
  out["added"] = report.added;
  out["unchanged"] = report.unchanged;
  out["skippedNonMedia"] = report.skippedNonMedia;
  out["failed"] = report.failed;
  out["probeAttempted"] = report.probeAttempted;
  out["probeSucceeded"] = report.probeSucceeded;
  out["probeFailed"] = report.probeFailed;
  out["suspect"] = report.suspect;
  out["cancelled"] = report.cancelled;
  out["elapsedMs"] = report.elapsedMs;
  return out;
}

CatalogResult<IngestReport> ingest_folder(CatalogConnection& connection, const std::filesystem::path& folder,
                                          const IngestOptions& options, const core::MediaProber& prober,
                                          const StillMetadataReader& read_still) {
  const Stopwatch::time_point stopwatch = Stopwatch::now();
  const std::string started_at = core::rfc3339_text(core::now_utc());

  const std::string root_text = core::utf8_lossy(folder.native());
  struct stat info {};
  // A NUL would end the C string early and name another folder.
  const bool holds_nul = folder.native().find('\0') != std::string::npos;
  // A missing path, a regular file and a path holding a NUL all report NotADirectory.
  if (holds_nul || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail(CatalogError(NotADirectory{root_text}));
  }

  core::Identifier catalog_id;
  // A given catalogue id is used as it is; no row is looked up or created for it.
  if (options.catalog_id) {
    catalog_id = *options.catalog_id;
  } else {
    // The name comes from options.name first, then from the folder's own name, then from the whole
    // lossy path text.
    const std::string name = options.name ? *options.name : folder_name(folder).value_or(root_text);
    auto found = catalog_get_or_create(connection, name, root_text);
    if (!found) return fail(std::move(found.error()));
    catalog_id = *found;
  }

  IngestReport report;
  FolderWalk walk(folder, options.recursive);
  while (true) {
    // Cancelling stops before the next entry and leaves earlier rows in place; the report then has
    // cancelled set but is otherwise completed and returned normally.
    if (cancelled(options)) {
      report.cancelled = true;
      break;
    }
    auto entry = walk.next();
    if (!entry) break;
    switch (entry->type) {
      case WalkEntry::Type::Error:
        LV_LOG_WARN(kTarget, "skipping unreadable directory entry", {"error", entry->error});
        // Counted as failed but not as scanned, since no file reached ingest_one.
        ++report.failed;
        continue;
      case WalkEntry::Type::Directory:
      case WalkEntry::Type::Link:
      // Links are skipped, not followed, and none of these entries is counted.
      case WalkEntry::Type::Other:
        continue;
      case WalkEntry::Type::File:
        break;
    }
    ingest_one(connection, catalog_id, entry->path, options, prober, read_still, /*count_probes=*/true,
               report);
  }

  // Stamped even after a cancel; if stamping fails, the whole call fails although files were
  // already indexed.
  if (auto stamped = set_catalog_last_indexed(connection, catalog_id); !stamped) {
    return fail(std::move(stamped.error()));
  }
  // Measured before the run row is written, so the insert itself is not included.
  report.elapsedMs = elapsed_ms(stopwatch);
  report.catalogId = catalog_id;

  const std::string catalog_text = core::identifier_text(catalog_id);
  std::optional<std::string> session_text;
  if (options.session_id) session_text = core::identifier_text(*options.session_id);
  // suspect and cancelled have no column in ingest_runs and are not stored.
  auto recorded =
      connection.execute(kInsertRun, core::identifier_text(core::new_identifier()), catalog_text, started_at,
                         core::rfc3339_text(core::now_utc()), stored(report.scanned), stored(report.added),
                         stored(report.unchanged), stored(report.skippedNonMedia), stored(report.failed),
                         stored(report.probeAttempted), stored(report.probeSucceeded),
                         stored(report.probeFailed), stored(report.elapsedMs), options.app_version,
                         session_text);
  // A failed run record is only logged; the report is still returned.
  if (!recorded) {
    LV_LOG_WARN(kTarget, "could not record the ingest run; the import itself succeeded",
                {"error", catalog_error_text(CatalogError(std::move(recorded.error())))});
  }

  LV_LOG_INFO(kTarget, "ingest complete", {"catalog", catalog_text}, {"scanned", report.scanned},
              {"added", report.added}, {"unchanged", report.unchanged}, {"failed", report.failed},
              {"elapsed_ms", report.elapsedMs});
  return report;
}

// Unlike ingest_folder, it neither checks nor creates the catalogue and writes no ingest_runs row;
// because count_probes is false, the probe counters stay zero.
CatalogResult<IngestReport> ingest_files(CatalogConnection& connection, const core::Identifier& catalog_id,
                                         std::span<const std::filesystem::path> files,
                                         const IngestOptions& options, const core::MediaProber& prober,
                                         const StillMetadataReader& read_still) {
  const Stopwatch::time_point stopwatch = Stopwatch::now();
  IngestReport report;
  for (const std::filesystem::path& path : files) {
    if (cancelled(options)) {
      report.cancelled = true;
      break;
    }
    ingest_one(connection, catalog_id, path, options, prober, read_still, /*count_probes=*/false, report);
  }
  if (auto stamped = set_catalog_last_indexed(connection, catalog_id); !stamped) {
    return fail(std::move(stamped.error()));
  }
  report.catalogId = catalog_id;
  report.elapsedMs = elapsed_ms(stopwatch);
  return report;
}

}  // namespace lumivane::catalog
