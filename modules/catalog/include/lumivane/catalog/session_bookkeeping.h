#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/session_status.h"

namespace lumivane::catalog {

// Writes the status and stamps updated_at; any status may follow any other; an unknown id changes nothing.
CatalogResult<void> set_session_status(CatalogConnection& connection, const core::Identifier& session_id,
                                       core::SessionStatus status);

// Links the session to a catalogue and stamps updated_at; an unknown id changes nothing.
CatalogResult<void> set_session_catalog(CatalogConnection& connection, const core::Identifier& session_id,
                                        const core::Identifier& catalog_id);

// Brings back the photos removed from the session whose stored source path is `path` itself or lies inside
// the folder `path` (trailing "/" ignored). The comparison is exact and case-sensitive; a sibling folder that
// merely starts with the same letters is not touched.
CatalogResult<void> restore_removed_assets(CatalogConnection& connection, const core::Identifier& session_id,
                                           std::string_view path);

// The earliest finished_at among the session's exports in status COMPLETE, PARTIAL or CANCELLED.
CatalogResult<std::optional<std::string>> first_export_finished_at(CatalogConnection& connection,
                                                                   const core::Identifier& session_id);

// Whole milliseconds from `start` to `end` (RFC 3339 texts, offsets honoured, truncated toward zero); none
// when `end` is absent, either text does not parse, or end is before start.
std::optional<std::uint64_t> elapsed_ms_between(const std::optional<std::string>& end,
                                                std::string_view start);

// The per-session counts and sums the session metrics read. Each is one fixed aggregate statement with the
// session id as its only parameter; callers choose from this list and never pass statement text.
enum class SessionCount {
  Assets,              // assets of the session's catalogue not removed from the session, every kind
  Analysed,            // analyses rows
  Scored,              // scores rows
  Recommended,         // scores rows with recommended = 1
  Accepted,            // decisions with verdict ACCEPTED
  Rejected,            // decisions with verdict REJECTED
  Overrides,           // decisions against the recommendation recorded in them
  AnalysisDurationMs,  // sum of analyses.duration_ms
  IngestElapsedMs,     // sum of ingest_runs.elapsed_ms
  Exported,            // sum of exports.copied, any status
};

// Runs the statement of `count` for the session; a negative result reads as 0.
CatalogResult<std::uint64_t> query_count(CatalogConnection& connection, SessionCount count,
                                         const core::Identifier& session_id);

}  // namespace lumivane::catalog
