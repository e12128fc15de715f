#pragma once

#include "lumivane/core/cancel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/core/identifier.h"

namespace lumivane::catalog {

// The settings of one ingest. Callers start from ingest_options_default().
struct IngestOptions {
  std::string app_version = "0.1.1";  // written into the ingest run
  // Name of the catalogue the folder ingest creates; absent: the folder's name.
  std::optional<std::string> name;
  // When present and set, the ingest stops before its next entry.
  core::CancelToken cancel;
  bool recursive = true;
  bool probe_media = false;  // ask the media prober about VIDEO and AUDIO files
  bool probe_stills = true;  // read the capture metadata of IMAGE and RAW_IMAGE files
  // Catalogue to index into; absent: the folder's own catalogue, found or created by its root path.
  std::optional<core::Identifier> catalog_id;
  // The project the files are imported into: written with the recorded run so that its time counts in the
  // project's processing time.
  std::optional<core::Identifier> session_id;
};

inline IngestOptions ingest_options_default() {
  return IngestOptions{};
}

// The counted result of one ingest. The field names follow the JSON keys the page receives.
// Invariants: scanned = added + unchanged + skippedNonMedia + files that failed to index;
// probeAttempted = probeSucceeded + probeFailed; suspect <= added.
struct IngestReport {
  std::optional<core::Identifier> catalogId;
  std::uint64_t scanned = 0;
  std::uint64_t added = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t skippedNonMedia = 0;
  std::uint64_t failed = 0;
  std::uint64_t probeAttempted = 0;
  std::uint64_t probeSucceeded = 0;
  std::uint64_t probeFailed = 0;
  std::uint64_t suspect = 0;
  bool cancelled = false;
  std::uint64_t elapsedMs = 0;

  friend bool operator==(const IngestReport&, const IngestReport&) = default;
};

// The report as the page receives it: keys in field order, catalogId as UUID text or null.
nlohmann::ordered_json write_ingest_report(const IngestReport& report);

}  // namespace lumivane::catalog
