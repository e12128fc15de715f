/*
 * Wraps a folder ingest so that, when recording is enabled, each run appends one JSON line
 * describing it to a record file. ingest_with_record hashes the input folder before and after the
 * ingest, counts probe calls through a CountingProber, and gathers the results into RunFacts.
 * build_record then lays them out as an ordered JSON object, and ExecutionRecorder::append writes
 * it under a lock with one O_APPEND write. Recording problems are only logged as warnings: the
 * ingest's own result is always what the caller gets back. Wall time, monotonic time and new ids
 * come from an ExecutionRecordClock, so all three can be replaced.
 */
#include "lumivane/catalog/execution_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/catalog/input_manifest.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/core/log.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The target the record has always logged under; log filters name it.
constexpr std::string_view kTarget = "lumivane_desktop_lib::execution_record";
constexpr std::string_view kProducerVersion = "0.1.1";
// The fixed ten-character identifier of this desktop host runtime.
constexpr std::string_view kRuntimeId = "webkit-gtk";
constexpr std::string_view kCriteriaVersion = "lab001-a.1";
constexpr std::string_view kOperation = "catalog.index-folder";
// This is the saturation cap for the output item count and for compute cost.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

void warn(std::string_view message, std::string_view category) {
  LV_LOG_WARN(kTarget, message, {"category", category});
}

// A zero or negative elapsed time, which a replaced clock could produce, becomes 0. Otherwise the
// time is truncated to whole milliseconds, so 2,999,999 ns becomes 2 ms.
std::uint64_t whole_millis(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(elapsed.count()) / 1'000'000u;
}

ordered_json versioned(std::string_view id, std::string_view version) {
  ordered_json value = ordered_json::object();
  value["id"] = id;
  value["version"] = version;
  return value;
}

ordered_json measurement(std::string_view name, std::uint64_t value, std::string_view unit) {
  ordered_json entry = ordered_json::object();
  entry["name"] = name;
  entry["value"] = value;
  entry["unit"] = unit;
  return entry;
}

ordered_json check(std::string_view id, bool passed) {
  ordered_json entry = ordered_json::object();
  entry["id"] = id;
  entry["passed"] = passed;
  return entry;
}

// Everything one recorded run contributes to its record line.
struct RunFacts {
  // These are wall-clock times and appear only as text. The duration comes from the monotonic
  // clock instead.
  core::Timestamp started_at;
  core::Timestamp completed_at;
  std::uint64_t duration_ms = 0;
  // This is the manifest taken before the ingest. Its hash, item count and byte count fill the
  // workload section.
  InputManifest before;
  bool byte_identical = false;
  // This points to the ingest result without owning it. build_record dereferences it without a
  // check, so it must be set and must outlive that call.
  const tl::expected<IngestReport, core::IpcError>* outcome = nullptr;
  std::uint64_t probes = 0;
  std::optional<std::string> ffprobe_version;
  core::Identifier record_id;
  core::Identifier job_id;
};

ordered_json build_record(const ExecutionRecordSettings& settings, const RunFacts& run) {
  // When the ingest failed, an empty report stands in, so all the counters below read from it
  // rather than from the failed result.
  static const IngestReport kNoReport{};
  const bool completed = run.outcome->has_value();
  const IngestReport& report = completed ? **run.outcome : kNoReport;

  ordered_json errors = ordered_json::array();
  std::uint64_t error_count = 0;
  std::string_view status = "succeeded";
  // Each call appends one error entry and sets error_count to that call's count. At most one call
  // happens per record.
  const auto add_error = [&](std::string_view code, std::uint64_t count) {
    ordered_json entry = ordered_json::object();
    entry["code"] = code;
    entry["stage"] = kOperation;
    entry["retryable"] = false;
    entry["count"] = count;
    errors.push_back(std::move(entry));
    error_count = count;
  };
  // A failed ingest records its IPC error code with a count of 1. A completed ingest with failed
  // files is "partial" and records the number of failed files. Otherwise the status stays
  // "succeeded" with no errors.
  if (!completed) {
    status = "failed";
    add_error(core::ipc_error_code_label(run.outcome->error().code), 1);
  } else if (report.failed > 0) {
    status = "partial";
    add_error("media.index-failed", report.failed);
  }

  ordered_json record = ordered_json::object();
  record["schema_name"] = "execution-record";
  record["schema_version"] = "1.0.0";
  record["record_id"] = core::identifier_text(run.record_id);
  record["job_id"] = core::identifier_text(run.job_id);
  record["attempt"] = 1;

  ordered_json identity = ordered_json::object();
  identity["owner_namespace"] = settings.owner_namespace;
  identity["ecosystem_id"] = settings.ecosystem_id;
  identity["product_id"] = "lumivane";
  identity["environment"] = settings.environment;
  identity["producer"] = versioned("lumivane.desktop", kProducerVersion);
  identity["runtime"] = versioned(kRuntimeId, "2");
  identity["capability"] = versioned("media.catalog.ingest", "1.0.0");
  identity["operation"] = versioned(kOperation, "1.0.0");
  record["identity"] = std::move(identity);

  ordered_json execution = ordered_json::object();
  execution["status"] = status;
  execution["started_at"] = execution_record_time_text(run.started_at);
  execution["completed_at"] = execution_record_time_text(run.completed_at);
  execution["duration_ms"] = run.duration_ms;
  execution["retry_count"] = 0;
  execution["error_count"] = error_count;
  record["execution"] = std::move(execution);

  ordered_json workload = ordered_json::object();
  workload["input_manifest_sha256"] = run.before.sha256;
  workload["input_items"] = run.before.items;
  workload["input_bytes"] = run.before.bytes;
  // Saturating: the counters come from another module and must not wrap here.
  workload["output_items"] =
      report.added > kMaxU64 - report.unchanged ? kMaxU64 : report.added + report.unchanged;
  workload["output_bytes"] = 0;
  record["workload"] = std::move(workload);

  record["measurements"] = ordered_json::array({
      measurement("files.scanned", report.scanned, "count"),
      measurement("files.added", report.added, "count"),
      measurement("files.unchanged", report.unchanged, "count"),
      measurement("files.skipped", report.skippedNonMedia, "count"),
      measurement("files.failed", report.failed, "count"),
      measurement("ingest.elapsed", report.elapsedMs, "millisecond"),
  });

  // The ffprobe entry appears only if the prober was actually called. Without a known version it
  // is written as "unavailable".
  ordered_json tools = ordered_json::array();
  if (run.probes > 0) {
    ordered_json tool = ordered_json::object();
    tool["id"] = "ffprobe";
    tool["version"] = run.ffprobe_version.value_or("unavailable");
    tool["invocations"] = run.probes;
    tools.push_back(std::move(tool));
  }
  record["tools"] = std::move(tools);

  const bool failed_zero = report.failed == 0;
  // Each of the three checks counts as one point. For example, identical originals and a completed
  // run with one failed file give 2 of 3, a score of about 0.667.
  const int passed = int{run.byte_identical} + int{completed} + int{failed_zero};
  ordered_json quality = ordered_json::object();
  quality["criteria_version"] = kCriteriaVersion;
  quality["score"] = static_cast<double>(passed) / 3.0;
  quality["checks"] = ordered_json::array({
      check("originals.byte-identical", run.byte_identical),
      check("operation.completed", completed),
      check("files.failed-zero", failed_zero),
  });
  record["quality"] = std::move(quality);

  ordered_json acceptance = ordered_json::object();
  acceptance["status"] = "pending";
  acceptance["actor_type"] = "human";
  acceptance["criteria_version"] = kCriteriaVersion;
  record["acceptance"] = std::move(acceptance);

  // Compute cost stays JSON null when no rate is configured, and then basis is "unknown". The
  // other direct costs are fixed at 0, so the total equals the compute cost, or is null too.
  ordered_json compute_cost = nullptr;
  if (settings.compute_rate_micros_per_hour) {
    compute_cost = compute_cost_micros(run.duration_ms, *settings.compute_rate_micros_per_hour);
  }
  ordered_json economics = ordered_json::object();
  economics["currency"] = "USD";
  economics["basis"] = settings.compute_rate_micros_per_hour ? "estimated" : "unknown";
  economics["rate_card_id"] =
      settings.rate_card_id ? ordered_json(*settings.rate_card_id) : ordered_json(nullptr);
  economics["model_cost_micros"] = 0;
  economics["compute_cost_micros"] = compute_cost;
  economics["storage_cost_micros"] = 0;
  economics["bandwidth_cost_micros"] = 0;
  economics["other_api_cost_micros"] = 0;
  economics["total_direct_cost_micros"] = compute_cost;
  economics["revenue_status"] = "not-priced";
  economics["gross_revenue_micros"] = nullptr;
  economics["gross_profit_micros"] = nullptr;
  economics["gross_margin"] = nullptr;
  record["economics"] = std::move(economics);

  record["errors"] = std::move(errors);
  return record;
}

// Writes all of `text`, retrying short writes.
bool write_all(int fd, std::string_view text) {
  // write may store fewer bytes than asked, so the rest is retried. EINTR retries the same write,
  // and any other error gives up.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

ExecutionRecordClock system_execution_record_clock() {
  // Timestamps use the wall clock, while durations use steady_clock, so a change to the system
  // time cannot distort duration_ms.
  return ExecutionRecordClock{
      .wall_now = core::now_utc,
      .monotonic_now =
          [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
          },
      .new_id = core::new_identifier,
  };
}

ExecutionRecorder::ExecutionRecorder(ExecutionRecordSettings settings)
    : ExecutionRecorder(std::move(settings), system_execution_record_clock()) {}

ExecutionRecorder::ExecutionRecorder(ExecutionRecordSettings settings, ExecutionRecordClock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)) {}

bool ExecutionRecorder::enabled() const noexcept {
  return settings_.enabled;
}

bool ExecutionRecorder::append(const nlohmann::ordered_json& record) const {
  try {
    std::string line = core::write_json(record);
    line.push_back('\n');

    // The whole line is serialized before the lock is taken, so the lock is held only for file
    // work.
    auto guard = write_lock_.lock();
    if (!guard) {
      warn("execution telemetry could not be persisted", "execution_record_write_failed");
      return false;
    }
    const fs::path& path = settings_.path;
    std::error_code error;
    // A path with no parent part is opened relative to the working directory, and no folder is
    // created for it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    if (error) {
      warn("execution telemetry could not be persisted", "execution_record_write_failed");
      return false;
    }
    // One write of the whole line on an O_APPEND descriptor: the line lands after everything already in the
    // file, also when another process appends to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
      warn("execution telemetry could not be persisted", "execution_record_write_failed");
      return false;
    }
    const bool written = write_all(fd, line);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      warn("execution telemetry could not be persisted", "execution_record_write_failed");
      return false;
    }
    return true;
  } catch (...) {
    // A failure while the lock was held has already marked it broken; later appends fail at the lock.
    warn("execution telemetry could not be persisted", "execution_record_write_failed");
    return false;
  }
}

core::ToolchainStatus CountingProber::toolchain_status() const {
  return inner_.toolchain_status();
}

tl::expected<core::MediaMetadata, core::IpcError> CountingProber::probe(
    const std::filesystem::path& path) const {
  // Relaxed ordering is enough here because the counter is only added to during the ingest and is
  // read once after it returns.
  probes_.fetch_add(1, std::memory_order_relaxed);
  return inner_.probe(path);
}

std::uint64_t compute_cost_micros(std::uint64_t duration_ms, std::uint64_t rate_micros_per_hour) {
  // The product is computed in 128 bits so that it cannot overflow. Adding 3,599,999 before
  // dividing by 3,600,000 (the milliseconds in an hour) rounds up. For example, 1 ms at 1,000,000
  // micros per hour costs 1, and 1500 ms at 3,600,000 costs exactly 1500. A result above the
  // uint64 range is capped.
  const unsigned __int128 product = static_cast<unsigned __int128>(duration_ms) * rate_micros_per_hour;
  const unsigned __int128 cost = (product + 3'599'999u) / 3'600'000u;
  return cost > kMaxU64 ? kMaxU64 : static_cast<std::uint64_t>(cost);
}

std::string execution_record_time_text(core::Timestamp time) {
  using namespace std::chrono;
  // floor<days> rounds toward negative infinity, so times before the epoch still split into a
  // correct day and time of day.
  const sys_seconds instant{seconds{time.seconds}};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  // Nanoseconds are truncated to milliseconds, so 999,999,999 ns prints as 999.
  const unsigned millis = time.nanos / 1'000'000u;
  char text[64];
  const int year = static_cast<int>(date.year());
  const int n = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03uZ", year, static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
      static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count()), millis);
  // A negative snprintf result gives an empty string rather than a negative length.
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

tl::expected<IngestReport, core::IpcError> ingest_with_record(const FolderIngest& ingest,
                                                              const std::filesystem::path& folder,
                                                              const IngestOptions& options,
                                                              const core::MediaProber& prober,
                                                              const ExecutionRecorder& recorder) {
  const auto plain = [&]() -> tl::expected<IngestReport, core::IpcError> {
    auto outcome = ingest(folder, options, prober);
    if (!outcome) return tl::unexpected(catalog_error_to_ipc(std::move(outcome).error()));
    return std::move(*outcome);
  };
  // When recording is disabled, the ingest runs with the caller's prober and no folder snapshots
  // are taken.
  if (!recorder.enabled()) return plain();

  const ExecutionRecordClock& clock = recorder.clock();
  RunFacts run;
  run.started_at = clock.wall_now();
  const std::chrono::nanoseconds start = clock.monotonic_now();

  // If the input snapshot fails, the ingest still runs, but no record is written.
  auto before = hash_input_manifest(folder);
  if (!before) {
    warn("execution telemetry could not snapshot inputs", "execution_record_snapshot_failed");
    return plain();
  }

  const CountingProber counting(prober);
  tl::expected<IngestReport, core::IpcError> outcome = [&]() -> decltype(outcome) {
    auto result = ingest(folder, options, counting);
    if (!result) return tl::unexpected(catalog_error_to_ipc(std::move(result).error()));
    return std::move(*result);
  }();

  // The ingest has already run at this point. If the second snapshot fails, its outcome is
  // returned and no record is written.
  const auto after = hash_input_manifest(folder);
  if (!after) {
    warn("execution telemetry could not verify input integrity", "execution_record_snapshot_failed");
    return outcome;
  }
  // The duration is measured from before the first snapshot to after the second, so it includes
  // both folder hashes as well as the ingest.
  run.duration_ms = whole_millis(clock.monotonic_now() - start);
  run.ffprobe_version = prober.toolchain_status().ffprobe.version;
  // byte_identical compares only the manifest hashes, taken before and after, of the folder being
  // ingested.
  run.byte_identical = after->sha256 == before->sha256;
  run.before = std::move(*before);
  run.outcome = &outcome;
  run.probes = counting.probes();
  run.record_id = clock.new_id();
  run.job_id = clock.new_id();
  run.completed_at = clock.wall_now();

  try {
    recorder.append(build_record(recorder.settings(), run));
  } catch (...) {
    // Building the record can only fail for want of memory; the ingest's outcome stands regardless.
    warn("execution telemetry could not be persisted", "execution_record_write_failed");
  }
  return outcome;
}

tl::expected<IngestReport, core::IpcError> ingest_with_record(CatalogConnection& connection,
                                                              const std::filesystem::path& folder,
                                                              const IngestOptions& options,
                                                              const core::MediaProber& prober,
                                                              const ExecutionRecorder& recorder,
                                                              const StillMetadataReader& read_still) {
  // Adapts ingest_folder to the FolderIngest shape, binding the connection and still-metadata
  // reader, so the generic overload above can pass in its counting prober.
  const FolderIngest ingest = [&](const std::filesystem::path& path, const IngestOptions& given_options,
                                  const core::MediaProber& given_prober) {
    return ingest_folder(connection, path, given_options, given_prober, read_still);
  };
  return ingest_with_record(ingest, folder, options, prober, recorder);
}

tl::expected<core::Identifier, core::IpcError> resolve_ingest_catalog(
    CatalogConnection& connection, const core::Identifier& session_id,
    const std::optional<std::string>& owner) {
  auto session = load_owned_session(connection, session_id, owner);
  if (!session) return tl::unexpected(std::move(session).error());
  // A session that already has a catalogue uses it. Otherwise a root path is built from the
  // session id, so repeated calls for the same session find the same catalogue through
  // catalog_get_or_create.
  if (session->catalog_id) return *session->catalog_id;
  const std::string root = "lumivane-proyecto://" + core::identifier_text(session_id);
  auto catalog_id = catalog_get_or_create(connection, session->name, root);
  if (!catalog_id) return tl::unexpected(catalog_error_to_ipc(std::move(catalog_id).error()));
  return *catalog_id;
}

}  // namespace lumivane::catalog
