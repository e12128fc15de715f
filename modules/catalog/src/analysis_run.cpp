/*
 * Measures and scores a session's photos, keeping one analyses row and one scores row per session
 * and asset. analyse_session_photos marks the session Analysing, lists the catalogue, leaves out
 * videos and skips photos already analysed at the current analyser version. It measures the rest
 * in chunks of four times the worker count, each chunk in waves of at most `workers` threads that
 * are joined before the next wave starts. Results are stored on the calling thread after each
 * chunk, so the connection is never used by the measuring threads. Progress moves per chunk,
 * cancellation is checked between chunks, and the session ends as Reviewing unless an error
 * returns first.
 */
#include "lumivane/catalog/analysis_run.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "lumivane/catalog/session_bookkeeping.h"
#include "lumivane/core/photo_score.h"
#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {
namespace {

constexpr std::uint32_t kAssetLimit = 100000;

// A row means this session already has an analysis by this analyser version, so the photo is
// skipped; a row from another version does not match and the photo is measured again.
constexpr std::string_view kMeasuredSql =
    "SELECT 1 FROM analyses WHERE session_id = ?1 AND asset_id = ?2 AND analyser_version = ?3";

// A rerun for the same session and asset replaces every column but that pair.
constexpr std::string_view kUpsertAnalysisSql =
    "INSERT INTO analyses (asset_id, session_id, signals, analyser, analyser_name, analyser_version,\n"
    "pipeline_version, analysed_at, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT (session_id, asset_id) DO UPDATE SET signals = excluded.signals,\n"
    "analyser = excluded.analyser, analyser_name = excluded.analyser_name,\n"
    "analyser_version = excluded.analyser_version, pipeline_version = excluded.pipeline_version,\n"
    "analysed_at = excluded.analysed_at, duration_ms = excluded.duration_ms";

constexpr std::string_view kUpsertScoreSql =
    "INSERT INTO scores (asset_id, session_id, value, components, recommended, reasons, scorer_version,\n"
    "scored_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
    "ON CONFLICT (session_id, asset_id) DO UPDATE SET value = excluded.value,\n"
    "components = excluded.components, recommended = excluded.recommended, reasons = excluded.reasons,\n"
    "scorer_version = excluded.scorer_version, scored_at = excluded.scored_at";

std::string now_text() {
  return core::rfc3339_text(core::now_utc());
}

// SQLite integers are signed, so values above INT64_MAX are clamped, e.g. UINT64_MAX is stored as
// 9223372036854775807.
std::int64_t stored(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX));
}

// One photo on its own thread; whatever it throws is a failed photo.
std::optional<core::PhotoMeasurement> measure_guarded(const PhotoMeasurer& measure,
                                                      const AssetRecord& asset) noexcept {
  try {
    return measure(asset);
  } catch (...) {
    return std::nullopt;
  }
}

// The analysis row is written before the score row; if the score write fails the call fails with
// the analysis row already stored.
CatalogResult<void> store(CatalogConnection& connection, const core::Session& session,
                          const AssetRecord& asset, const core::PhotoMeasurement& measured) {
  const std::string asset_text = core::identifier_text(asset.id);
  const std::string session_text = core::identifier_text(session.id);
  const std::string signals = core::write_image_signals(measured.signals);
  auto analysed = connection.execute(kUpsertAnalysisSql, asset_text, session_text, signals, kAnalyserKind,
                                     kAnalyserName, kAnalyserVersion, session.pipeline_version, now_text(),
                                     stored(measured.duration_ms));
  if (!analysed) return fail(analysed.error());

  const core::PhotoScore score = core::score_photo(measured.signals);
  const std::string components = core::write_score_components(score.components);
  const std::string reasons = core::json_write_string_list(score.reasons);
  auto scored = connection.execute(kUpsertScoreSql, asset_text, session_text, score.value, components,
                                   static_cast<std::int64_t>(score.recommended ? 1 : 0), reasons,
                                   core::kScorerVersion, now_text());
  if (!scored) return fail(scored.error());
  return {};
}

}  // namespace

// Zero processors gives 2 workers; otherwise at most 4, e.g. 8 gives 4 and 3 gives 3.
unsigned analysis_worker_count(unsigned processors) {
  if (processors == 0) return 2;
  return std::min(processors, 4u);
}

// analyserName and analyserVersion come from this module's constants, not from the report;
// isHeuristic is always true.
nlohmann::ordered_json write_analysis_report(const AnalysisRunReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["total"] = report.total;
  out["analysed"] = report.analysed;
  out["skipped"] = report.skipped;
  out["failed"] = report.failed;
  out["elapsedMs"] = report.elapsedMs;
  out["analyserName"] = std::string(kAnalyserName);
  out["analyserVersion"] = std::string(kAnalyserVersion);
  out["isHeuristic"] = true;
  out["cancelled"] = report.cancelled;
  return out;
}

CatalogResult<AnalysisRunReport> analyse_session_photos(CatalogConnection& connection,
                                                        const core::Session& session,
                                                        const PhotoMeasurer& measure,
                                                        const AnalysisRunOptions& options,
                                                        AnalysisProgress progress) {
  AnalysisRunReport report;
  // A session without a catalogue gets an all-zero report and its status is left unchanged.
  if (!session.catalog_id) return report;
  if (auto status = set_session_status(connection, session.id, core::SessionStatus::Analysing); !status) {
    return tl::make_unexpected(std::move(status.error()));
  }
  auto listed = list_catalog_assets(connection, *session.catalog_id, kAssetLimit);
  if (!listed) return tl::make_unexpected(std::move(listed.error()));

  const std::string session_text = core::identifier_text(session.id);
  std::vector<const AssetRecord*> pending;
  for (const AssetRecord& asset : *listed) {
    // Videos are not counted in total.
    if (asset.kind == core::AssetKind::Video) continue;
    ++report.total;
    auto measured = connection.query_optional(
        kMeasuredSql, [](const SqliteRow& row) { return row.integer(0); }, session_text,
        core::identifier_text(asset.id), kAnalyserVersion);
    // A failed lookup ends the run with the session still Analysing.
    if (!measured) return fail(measured.error());
    if (*measured) {
      ++report.skipped;
    } else {
      pending.push_back(&asset);
    }
  }

  // The total counts only photos still to measure, not skipped ones.
  progress.total.store(pending.size());
  progress.done.store(0);
  // A worker count of 0 is treated as 1; with 4 workers a chunk holds 16 photos measured in four
  // waves of 4 threads.
  const std::size_t workers = std::max(1u, options.workers);
  const std::size_t chunk_size = 4 * workers;

  for (std::size_t first = 0; first < pending.size(); first += chunk_size) {
    // A chunk that has started is always measured and stored in full before cancellation is seen.
    if (options.cancel.cancelled()) {
      report.cancelled = true;
      break;
    }
    const std::size_t end = std::min(pending.size(), first + chunk_size);
    std::vector<std::optional<core::PhotoMeasurement>> results(end - first);
    for (std::size_t wave = first; wave < end; wave += workers) {
      const std::size_t wave_end = std::min(end, wave + workers);
      std::vector<std::jthread> threads;
      threads.reserve(wave_end - wave);
      for (std::size_t i = wave; i < wave_end; ++i) {
        // Each thread writes only its own slot of results, and the captured references stay valid
        // because every thread is joined before the chunk's vector is read.
        threads.emplace_back([&, i] { results[i - first] = measure_guarded(measure, *pending[i]); });
      }
    }  // each wave's threads are joined here, before the next starts
    for (std::size_t i = first; i < end; ++i) {
      const auto& result = results[i - first];
      // A thrown or empty measurement writes no row, so the photo stays pending for a later run.
      if (!result) {
        ++report.failed;
        continue;
      }
      // A write failure aborts the run; photos stored in earlier chunks remain.
      if (auto written = store(connection, session, *pending[i], *result); !written) {
        return tl::make_unexpected(std::move(written.error()));
      }
      ++report.analysed;
    }
    // Failed photos count as done too, so done reaches total when no cancellation happens.
    progress.done.fetch_add(end - first);
  }

  // Also reached after a cancel, so a cancelled run leaves the session Reviewing.
  if (auto status = set_session_status(connection, session.id, core::SessionStatus::Reviewing); !status) {
    return tl::make_unexpected(std::move(status.error()));
  }
  return report;
}

}  // namespace lumivane::catalog
