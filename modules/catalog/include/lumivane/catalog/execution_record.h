#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/ingest.h"
#include "lumivane/catalog/ingest_report.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/media_prober.h"
#include "lumivane/core/poison_lock.h"
#include "lumivane/core/timestamp.h"

namespace lumivane::catalog {

// The settings of the execution record of ingest runs. The host fills them from its configuration; nothing is
// trimmed.
struct ExecutionRecordSettings {
  bool enabled = false;
  std::filesystem::path path;
  std::optional<std::uint64_t> compute_rate_micros_per_hour;
  std::string owner_namespace;
  std::string ecosystem_id;
  std::string environment;
  std::optional<std::string> rate_card_id;

  friend bool operator==(const ExecutionRecordSettings&, const ExecutionRecordSettings&) = default;
};

// Where a recorded run takes its times and identifiers from. Tests replace them to get a fixed record.
struct ExecutionRecordClock {
  std::function<core::Timestamp()> wall_now;                // UTC wall-clock time
  std::function<std::chrono::nanoseconds()> monotonic_now;  // any fixed origin
  std::function<core::Identifier()> new_id;                 // random version-4 identifiers
};

// The system clocks and core::new_identifier.
ExecutionRecordClock system_execution_record_clock();

// The process-wide execution record: its settings (read once at start-up) and the lock that serialises the
// appends to the JSON-lines file. One per process, shared by every command that ingests.
class ExecutionRecorder {
 public:
  explicit ExecutionRecorder(ExecutionRecordSettings settings);
  ExecutionRecorder(ExecutionRecordSettings settings, ExecutionRecordClock clock);
  ExecutionRecorder(const ExecutionRecorder&) = delete;
  ExecutionRecorder& operator=(const ExecutionRecorder&) = delete;

  const ExecutionRecordSettings& settings() const noexcept { return settings_; }
  bool enabled() const noexcept;
  const ExecutionRecordClock& clock() const noexcept { return clock_; }

  // Appends `record` as one compact JSON line (line feed included) to the record file, creating the file and
  // its folders when missing. Takes the write lock; a lock broken by an earlier failing writer makes the
  // append fail. A failure is logged as a warning and answered false; nothing is thrown.
  bool append(const nlohmann::ordered_json& record) const;

 private:
  ExecutionRecordSettings settings_;
  ExecutionRecordClock clock_;
  mutable core::PoisonMutex<std::monostate> write_lock_;
};

// Runs one folder ingest against the catalogue connection the caller has locked (it is bound into the
// callable): the folder, the options and the prober to hand to the ingest.
using FolderIngest = std::function<CatalogResult<IngestReport>(
    const std::filesystem::path& folder, const IngestOptions& options, const core::MediaProber& prober)>;

// The one entry point of every folder ingest. With the record off this is a plain call of `ingest`. With it
// on, the folder's input manifest is taken before and after the ingest, the probes are counted and one record
// line is appended. An ingest error becomes the command error of catalog_error_to_ipc; otherwise the caller
// gets exactly the report `ingest` answered. Failures of the record itself are only logged.
tl::expected<IngestReport, core::IpcError> ingest_with_record(const FolderIngest& ingest,
                                                              const std::filesystem::path& folder,
                                                              const IngestOptions& options,
                                                              const core::MediaProber& prober,
                                                              const ExecutionRecorder& recorder);

// ingest_with_record over the catalogue's folder ingest (ingest_folder) on the connection the caller has
// locked.
tl::expected<IngestReport, core::IpcError> ingest_with_record(
    CatalogConnection& connection, const std::filesystem::path& folder, const IngestOptions& options,
    const core::MediaProber& prober, const ExecutionRecorder& recorder,
    const StillMetadataReader& read_still = unavailable_still_metadata_reader());

// The catalogue an ingest into a project (session) goes to: the session's own catalogue when it names one,
// otherwise the catalogue rooted at "lumivane-proyecto://<session id>", created with the session's name when
// missing. The session row is not changed. A session missing or hidden from `owner` is the InvalidInput error
// "Ese proyecto no está disponible."; catalogue failures go through catalog_error_to_ipc.
tl::expected<core::Identifier, core::IpcError> resolve_ingest_catalog(
    CatalogConnection& connection, const core::Identifier& session_id,
    const std::optional<std::string>& owner);

// Forwards to another prober and counts the probe calls, failed ones included.
class CountingProber final : public core::MediaProber {
 public:
  explicit CountingProber(const core::MediaProber& inner) : inner_(inner) {}

  core::ToolchainStatus toolchain_status() const override;
  tl::expected<core::MediaMetadata, core::IpcError> probe(const std::filesystem::path& path) const override;

  std::uint64_t probes() const noexcept { return probes_.load(); }

 private:
  const core::MediaProber& inner_;
  mutable std::atomic<std::uint64_t> probes_{0};
};

// ceil(duration_ms * rate / 3600000) in 128-bit arithmetic, saturating at the largest 64-bit value.
std::uint64_t compute_cost_micros(std::uint64_t duration_ms, std::uint64_t rate_micros_per_hour);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", milliseconds truncated.
std::string execution_record_time_text(core::Timestamp time);

}  // namespace lumivane::catalog
