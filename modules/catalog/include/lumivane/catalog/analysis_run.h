#pragma once

#include "lumivane/core/cancel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/measurement.h"
#include "lumivane/core/photo_measurement.h"
#include "lumivane/core/session.h"

// The photo analysis run: every still of a project's catalogue not yet measured by this analyser is measured
// (by the caller's measurer, on worker threads), scored and stored, one chunk at a time.
namespace lumivane::catalog {

inline constexpr std::string_view kAnalyserKind = "LOCAL_DETERMINISTIC";
inline constexpr std::string_view kAnalyserName = "local-deterministic";
inline constexpr std::string_view kAnalyserVersion = "3";

// The workers of one wave: the processors the process may run on, at most 4; 2 when none is reported.
unsigned analysis_worker_count(unsigned processors);

// Measures one photo. Runs on a worker thread and must not touch the catalogue; none means the photo failed.
// An exception counts as a failed photo.
using PhotoMeasurer = std::function<std::optional<core::PhotoMeasurement>(const AssetRecord& asset)>;

struct AnalysisRunReport {
  std::uint64_t total = 0;
  std::uint64_t analysed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t elapsedMs = 0;
  bool cancelled = false;
};

// The report as the page receives it, with the analyser's name, version and heuristic flag.
nlohmann::ordered_json write_analysis_report(const AnalysisRunReport& report);

struct AnalysisProgress {
  std::atomic<std::uint64_t>& done;
  std::atomic<std::uint64_t>& total;
};

struct AnalysisRunOptions {
  unsigned workers = 2;
  core::CancelToken cancel;  // read before each chunk
};

// Runs the analysis of `session` (already loaded for its owner) on the connection the caller holds locked.
// A session without catalogue answers zeros and keeps its status; otherwise the status is ANALYSING while the
// run works and REVIEWING when it ends, cancelled or not. A database error ends the run, keeping what was
// stored.
CatalogResult<AnalysisRunReport> analyse_session_photos(CatalogConnection& connection,
                                                        const core::Session& session,
                                                        const PhotoMeasurer& measure,
                                                        const AnalysisRunOptions& options,
                                                        AnalysisProgress progress);

}  // namespace lumivane::catalog
