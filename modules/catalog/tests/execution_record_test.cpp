/*
 * Tests ingest_with_record, which runs a folder ingest and appends one JSON line describing the
 * run to an execution record file. FakeProber and fixed_clock make each record fully determined,
 * so one run can be compared byte-for-byte with a golden line. Parameterised cases map ingest
 * outcomes to status, errors, quality checks, score and measurements. Further tests cover
 * concurrent appends, the disabled path, recording failures that are only logged, cost rounding
 * and saturation, and time formatting. The ResolveIngestCatalog fixture checks how a project's
 * catalogue is chosen or created before an ingest.
 */
#include "lumivane/catalog/execution_record.h"

#include <atomic>
#include <barrier>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/log.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// getline drops each newline, and the final newline adds no empty line, so the count equals the
// number of records.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

core::Identifier id(std::string_view text) {
  // value() throws if the text does not parse, which fails the test at that call.
  return core::parse_identifier(text).value();
}

// A prober whose version and probe answers the test chooses.
class FakeProber final : public core::MediaProber {
 public:
  // Setting this to nullopt makes ffprobe look absent: no path, no version, not available, and a
  // toolchain that is not ready.
  std::optional<std::string> ffprobe_version = "ffprobe version 5.1.4";
  // Atomic because two threads share one prober in ConcurrentRunsAppendWholeLines; mutable because
  // toolchain_status is const.
  mutable std::atomic<int> status_calls{0};

  core::ToolchainStatus toolchain_status() const override {
    ++status_calls;
    core::ToolchainStatus status;
    status.ffmpeg = {"ffmpeg", "/usr/bin/ffmpeg", "ffmpeg version 5.1.4", true};
    status.ffprobe = {"ffprobe",
                      ffprobe_version ? std::optional<std::string>("/usr/bin/ffprobe") : std::nullopt,
                      ffprobe_version, ffprobe_version.has_value()};
    status.ready = ffprobe_version.has_value();
    return status;
  }
  tl::expected<core::MediaMetadata, core::IpcError> probe(const fs::path& path) const override {
    // Any path ending in ".bad" fails with a MediaToolchain error; every other path yields empty
    // metadata.
    if (path.extension() == ".bad")
      return tl::unexpected(core::command_error_default(core::IpcErrorCode::MediaToolchain));
    return core::MediaMetadata{};
  }
};

// Clocks and identifiers that advance by fixed steps, so a record line is fully determined.
ExecutionRecordClock fixed_clock() {
  // The counters live in shared_ptrs so that copies of the lambdas keep stepping the same count.
  auto wall = std::make_shared<int>(0);
  auto mono = std::make_shared<int>(0);
  auto ids = std::make_shared<int>(0);
  return ExecutionRecordClock{
      .wall_now =
          [wall] {
            // 2024-05-01T10:20:30.250999999Z, then three seconds later.
            return core::Timestamp{1714558830 + 3 * (*wall)++, 250'999'999};
          },
      .monotonic_now =
          [mono] { return std::chrono::nanoseconds((*mono)++ == 0 ? 1'000 : 1'000 + 2'500'999'999); },
      .new_id =
          [ids] {
            // The first identifier drawn becomes the record_id and the second the job_id, as the
            // golden line shows.
            return (*ids)++ == 0 ? id("0b2f5c1e-7d4a-4c3b-9e8f-1a2b3c4d5e6f")
                                 : id("c0ffee00-1234-4abc-8def-0123456789ab");
          },
  };
}

// Enabled, with placeholder identity values and neither a compute rate nor a rate card, which
// leaves economics with basis "unknown" and null costs.
ExecutionRecordSettings settings_for(const fs::path& record_path) {
  ExecutionRecordSettings settings;
  settings.enabled = true;
  settings.path = record_path;
  settings.owner_namespace = "unassigned";
  settings.ecosystem_id = "unassigned";
  settings.environment = "production";
  return settings;
}

IngestReport sample_report() {
  IngestReport report;
  // The counts agree with each other: 6 scanned = 3 added + 2 unchanged + 1 skipped, and 3 probes
  // = 2 succeeded + 1 failed.
  report.catalogId = id("5d9e8f70-1111-4222-8333-444455556666");
  report.scanned = 6;
  report.added = 3;
  report.unchanged = 2;
  report.skippedNonMedia = 1;
  report.probeAttempted = 3;
  report.probeSucceeded = 2;
  report.probeFailed = 1;
  report.elapsedMs = 42;
  return report;
}

// Captures the log's lines for the duration of a test.
class LogCapture {
 public:
  // Routes log output at warn level and above into text_, without colour codes.
  LogCapture() {
    log::Settings settings;
    settings.filter = log::Filter::warn();
    settings.colour = false;
    settings.writer = [this](std::string_view line) {
      // The writer may be called from any thread that logs, so appends are serialised.
      std::lock_guard lock(mutex_);
      text_ += line;
    };
    log::install(std::move(settings));
  }
  ~LogCapture() {
    // Installs a writer that discards lines, so nothing calls back into this object after it is
    // destroyed.
    log::install(log::Settings{log::Filter::warn(), false, [](std::string_view) {}});
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

TEST(ExecutionRecord, GoldenLine) {
  TempDir folder;
  write_file(folder.path() / "a.jpg", "abc");
  TempDir data;
  const fs::path record_path = data.path() / "telemetry" / "execution-record.v1.jsonl";
  ExecutionRecordSettings settings = settings_for(record_path);
  // 3,600,000 micros per hour is one micro per millisecond, so the 2500 ms run costs 2500.
  settings.compute_rate_micros_per_hour = 3'600'000;
  settings.owner_namespace = "estudio-norte";
  settings.ecosystem_id = "eco-7";
  settings.rate_card_id = "rc-2024";
  const ExecutionRecorder recorder(settings, fixed_clock());
  FakeProber prober;

  int calls = 0;
  const FolderIngest ingest = [&](const fs::path& path, const IngestOptions&,
                                  const core::MediaProber& given) -> CatalogResult<IngestReport> {
    ++calls;
    EXPECT_EQ(path, folder.path());
    // The ingest must receive a wrapper that counts probes. All three calls are counted, the
    // failing ".bad" one included, which gives invocations 3.
    EXPECT_NE(&given, &prober) << "the recorded ingest must count probes";
    (void)given.probe("one.mov");
    (void)given.probe("two.bad");
    (void)given.probe("three.wav");
    return sample_report();
  };

  const auto result = ingest_with_record(ingest, folder.path(), ingest_options_default(), prober, recorder);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, sample_report());
  EXPECT_EQ(calls, 1);
  // The toolchain is queried once per run, which supplies the ffprobe version in "tools".
  EXPECT_EQ(prober.status_calls.load(), 1);

  // Fields traced from the fixtures: started_at 30.250Z truncates 250,999,999 ns; completed_at is
  // the second wall reading, three seconds later; input_items 1 and input_bytes 3 come from a.jpg
  // holding "abc"; output_items 5 is 3 added + 2 unchanged; all three checks pass, so the score is
  // 1.0.
  const std::string expected =
      R"({"schema_name":"execution-record","schema_version":"1.0.0",)"
      R"("record_id":"0b2f5c1e-7d4a-4c3b-9e8f-1a2b3c4d5e6f","job_id":"c0ffee00-1234-4abc-8def-0123456789ab",)"
      R"("attempt":1,)"
      R"("identity":{"owner_namespace":"estudio-norte","ecosystem_id":"eco-7","product_id":"lumivane",)"
      R"("environment":"production","producer":{"id":"lumivane.desktop","version":"0.1.1"},)"
      R"("runtime":{"id":"webkit-gtk","version":"2"},"capability":{"id":"media.catalog.ingest","version":"1.0.0"},)"
      R"("operation":{"id":"catalog.index-folder","version":"1.0.0"}},)"
      R"("execution":{"status":"succeeded","started_at":"2024-05-01T10:20:30.250Z",)"
      R"("completed_at":"2024-05-01T10:20:33.250Z","duration_ms":2500,"retry_count":0,"error_count":0},)"
      R"("workload":{"input_manifest_sha256":"618c61174e0d0433db73ae1344aa2f1514b28daa93d2b0486e7b238912b67a11",)"
      R"("input_items":1,"input_bytes":3,"output_items":5,"output_bytes":0},)"
      R"("measurements":[{"name":"files.scanned","value":6,"unit":"count"},)"
      R"({"name":"files.added","value":3,"unit":"count"},{"name":"files.unchanged","value":2,"unit":"count"},)"
      R"({"name":"files.skipped","value":1,"unit":"count"},{"name":"files.failed","value":0,"unit":"count"},)"
      R"({"name":"ingest.elapsed","value":42,"unit":"millisecond"}],)"
      R"("tools":[{"id":"ffprobe","version":"ffprobe version 5.1.4","invocations":3}],)"
      R"("quality":{"criteria_version":"lab001-a.1","score":1.0,"checks":[)"
      R"({"id":"originals.byte-identical","passed":true},{"id":"operation.completed","passed":true},)"
      R"({"id":"files.failed-zero","passed":true}]},)"
      R"("acceptance":{"status":"pending","actor_type":"human","criteria_version":"lab001-a.1"},)"
      R"("economics":{"currency":"USD","basis":"estimated","rate_card_id":"rc-2024","model_cost_micros":0,)"
      R"("compute_cost_micros":2500,"storage_cost_micros":0,"bandwidth_cost_micros":0,"other_api_cost_micros":0,)"
      R"("total_direct_cost_micros":2500,"revenue_status":"not-priced","gross_revenue_micros":null,)"
      R"("gross_profit_micros":null,"gross_margin":null},)"
      R"("errors":[]})"
      "\n";
  EXPECT_EQ(read_file(record_path), expected);
}

// How the ingest's outcome shapes status, errors, checks, score and the measurements.
struct OutcomeCase {
  std::string name;
  // Receives the folder, to allow changing it mid-run, and the prober handed on by the recorder.
  std::function<CatalogResult<IngestReport>(const fs::path& folder, const core::MediaProber&)> ingest;
  std::optional<core::IpcErrorCode> returned_error;
  std::string status;
  ordered_json errors;
  // The passed flags of the three checks in record order: originals unchanged, operation
  // completed, no failed files.
  std::vector<bool> checks;
  // The fraction of passed checks: one failure out of three gives 2/3.
  double score;
  std::uint64_t scanned;
  // Expected as added plus unchanged, for example 1 + 1 = 2 in two_files_failed.
  std::uint64_t output_items;
  ordered_json tools;
};

class ExecutionRecordOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ExecutionRecordOutcome, RecordDescribesTheRun) {
  const OutcomeCase& c = GetParam();
  TempDir folder;
  write_file(folder.path() / "IMG_0001.JPG", "jpeg bytes");
  TempDir data;
  const fs::path record_path = data.path() / "record.jsonl";
  const ExecutionRecorder recorder(settings_for(record_path), fixed_clock());
  FakeProber prober;
  // ffprobe is absent, so any probe shows in "tools" with version "unavailable".
  prober.ffprobe_version = std::nullopt;

  const FolderIngest ingest = [&](const fs::path& path, const IngestOptions&,
                                  const core::MediaProber& given) { return c.ingest(path, given); };
  const auto result = ingest_with_record(ingest, folder.path(), ingest_options_default(), prober, recorder);
  // A failed ingest reaches the caller as the IPC error that command_error_default builds for the
  // mapped code.
  if (c.returned_error) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), core::command_error_default(*c.returned_error));
  } else {
    ASSERT_TRUE(result.has_value());
  }

  const auto lines = lines_of(record_path);
  ASSERT_EQ(lines.size(), 1u);
  const ordered_json record = ordered_json::parse(lines[0]);
  EXPECT_EQ(record["execution"]["status"], c.status);
  EXPECT_EQ(record["errors"], c.errors);
  std::uint64_t error_count = 0;
  // error_count is the sum of the "count" fields of the error entries.
  for (const auto& entry : c.errors) error_count += entry["count"].get<std::uint64_t>();
  EXPECT_EQ(record["execution"]["error_count"], error_count);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(record["quality"]["checks"][i]["passed"], c.checks[i]) << i;
  EXPECT_EQ(record["quality"]["score"].get<double>(), c.score);
  EXPECT_EQ(record["measurements"][0]["value"], c.scanned);
  EXPECT_EQ(record["workload"]["output_items"], c.output_items);
  EXPECT_EQ(record["tools"], c.tools);
  // No compute rate and no rate card in these settings.
  EXPECT_EQ(record["economics"]["basis"], "unknown");
  EXPECT_TRUE(record["economics"]["compute_cost_micros"].is_null());
  EXPECT_TRUE(record["economics"]["total_direct_cost_micros"].is_null());
  EXPECT_TRUE(record["economics"]["rate_card_id"].is_null());
  EXPECT_EQ(record["economics"]["model_cost_micros"], 0);
  EXPECT_EQ(record["identity"]["owner_namespace"], "unassigned");
}

// Builds the expected entry for an error code; stage and retryable are the same in every case
// here.
ordered_json error_entry(std::string_view code, std::uint64_t count) {
  return ordered_json::parse(R"({"code":")" + std::string(code) + R"(","stage":"catalog.index-folder",)" +
                             R"("retryable":false,"count":)" + std::to_string(count) + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExecutionRecordOutcome,
    ::testing::Values(
        OutcomeCase{"clean_run_without_probes",
                    [](const fs::path&, const core::MediaProber&) -> CatalogResult<IngestReport> {
                      IngestReport report;
                      report.scanned = 1;
                      report.added = 1;
                      return report;
                    },
                    std::nullopt,
                    "succeeded",
                    ordered_json::array(),
                    {true, true, true},
                    1.0,
                    1,
                    1,
                    ordered_json::array()},
        OutcomeCase{"two_files_failed",
                    [](const fs::path&, const core::MediaProber& prober) -> CatalogResult<IngestReport> {
                      (void)prober.probe("clip.bad");
                      IngestReport report;
                      report.scanned = 4;
                      report.added = 1;
                      report.unchanged = 1;
                      report.failed = 2;
                      return report;
                    },
                    std::nullopt,
                    "partial",
                    ordered_json::array({error_entry("media.index-failed", 2)}),
                    {true, true, false},
                    2.0 / 3.0,
                    4,
                    2,
                    ordered_json::parse(R"([{"id":"ffprobe","version":"unavailable","invocations":1}])")},
        OutcomeCase{"database_failure",
                    [](const fs::path&, const core::MediaProber&) -> CatalogResult<IngestReport> {
                      // A Sqlite failure maps to the LocalResource code: status "failed", with one
                      // error entry and the operation.completed check failing.
                      return tl::unexpected(CatalogError(SqliteError::failure(10, "disk I/O error")));
                    },
                    core::IpcErrorCode::LocalResource,
                    "failed",
                    ordered_json::array({error_entry("local-resource", 1)}),
                    {true, false, true},
                    2.0 / 3.0,
                    0,
                    0,
                    ordered_json::array()},
        OutcomeCase{"folder_changed_during_ingest",
                    [](const fs::path& folder, const core::MediaProber&) -> CatalogResult<IngestReport> {
                      // Adding a file during the run makes the folder differ from its snapshot, so
                      // the originals check fails while the status stays "succeeded".
                      write_file(folder / "new.jpg", "appeared");
                      IngestReport report;
                      report.scanned = 1;
                      report.unchanged = 1;
                      return report;
                    },
                    std::nullopt,
                    "succeeded",
                    ordered_json::array(),
                    {false, true, true},
                    2.0 / 3.0,
                    1,
                    1,
                    ordered_json::array()}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST(ExecutionRecord, ConcurrentRunsAppendWholeLines) {
  TempDir folder;
  write_file(folder.path() / "a.jpg", std::string(100'000, 'x'));
  TempDir data;
  const fs::path record_path = data.path() / "telemetry" / "execution-record.v1.jsonl";
  // Real clocks and identifier generator, so record ids must differ across runs without help from
  // fixed_clock.
  const ExecutionRecorder recorder(settings_for(record_path));  // real clocks and identifiers
  FakeProber prober;
  const FolderIngest ingest = [](const fs::path&, const IngestOptions&, const core::MediaProber&) {
    return CatalogResult<IngestReport>(sample_report());
  };

  constexpr int kThreads = 2;
  constexpr int kRunsPerThread = 25;
  // The barrier releases both threads together so their runs overlap.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRunsPerThread; ++i) {
        EXPECT_TRUE(ingest_with_record(ingest, folder.path(), ingest_options_default(), prober, recorder));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::string text = read_file(record_path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = lines_of(record_path);
  // 2 threads × 25 runs = 50 lines, each parsing on its own, which shows no two appends
  // interleaved.
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kRunsPerThread});
  std::set<std::string> record_ids;
  for (const std::string& line : lines) {
    // With exceptions off, a malformed line parses to a discarded value instead of throwing.
    const auto record = ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(record.is_discarded()) << line;
    record_ids.insert(record["record_id"].get<std::string>());
    EXPECT_NE(record["record_id"], record["job_id"]);
  }
  EXPECT_EQ(record_ids.size(), lines.size()) << "record ids must be drawn anew for every record";
}

TEST(ExecutionRecord, DisabledRecordIsAPlainCall) {
  TempDir folder;
  write_file(folder.path() / "a.jpg", "abc");
  TempDir data;
  ExecutionRecordSettings settings = settings_for(data.path() / "telemetry" / "execution-record.v1.jsonl");
  // Every other setting still holds a path, so the test shows the disabled flag alone stops
  // recording.
  settings.enabled = false;
  const ExecutionRecorder recorder(settings, fixed_clock());
  FakeProber prober;

  const core::MediaProber* handed = nullptr;
  const FolderIngest ingest = [&](const fs::path&, const IngestOptions&,
                                  const core::MediaProber& given) -> CatalogResult<IngestReport> {
    handed = &given;
    return tl::unexpected(CatalogError(NotADirectory{"/nowhere"}));
  };
  const auto result = ingest_with_record(ingest, folder.path(), ingest_options_default(), prober, recorder);
  ASSERT_FALSE(result.has_value());
  // A NotADirectory error maps to InvalidInput.
  EXPECT_EQ(result.error(), core::command_error_default(core::IpcErrorCode::InvalidInput));
  EXPECT_EQ(handed, &prober) << "without the record the plain prober is handed on";
  // Disabled recording neither queries the toolchain nor creates the telemetry folder.
  EXPECT_EQ(prober.status_calls.load(), 0);
  EXPECT_FALSE(fs::exists(data.path() / "telemetry"));
}

TEST(ExecutionRecord, RecordFailuresAreLoggedAndNeverChangeTheOutcome) {
  struct Case {
    std::string name;
    bool folder_exists;
    bool remove_folder_during_ingest;
    bool record_path_is_folder;
    std::string warning;
    std::string category;
  };
  // The three cases: the folder cannot be snapshotted before the run; the folder vanishes so its
  // integrity cannot be checked after the run; or the record file cannot be written. Each must log
  // its own warning and category.
  const std::vector<Case> cases = {
      {"missing folder", false, false, false, "execution telemetry could not snapshot inputs",
       "execution_record_snapshot_failed"},
      {"folder gone after ingest", true, true, false, "execution telemetry could not verify input integrity",
       "execution_record_snapshot_failed"},
      {"record path is a folder", true, false, true, "execution telemetry could not be persisted",
       "execution_record_write_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path folder = root.path() / "shoot";
    if (c.folder_exists) write_file(folder / "a.jpg", "abc");
    fs::path record_path = root.path() / "telemetry" / "record.jsonl";
    // A folder at the record path makes the append fail.
    if (c.record_path_is_folder) fs::create_directories(record_path);
    const ExecutionRecorder recorder(settings_for(record_path), fixed_clock());
    FakeProber prober;

    int calls = 0;
    const FolderIngest ingest = [&](const fs::path& path, const IngestOptions&,
                                    const core::MediaProber&) -> CatalogResult<IngestReport> {
      ++calls;
      if (c.remove_folder_during_ingest) fs::remove_all(path);
      return sample_report();
    };
    // Created after the setup, so only the run's log lines are captured.
    LogCapture log;
    const auto result = ingest_with_record(ingest, folder, ingest_options_default(), prober, recorder);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, sample_report());
    EXPECT_EQ(calls, 1);
    // Either nothing exists at the record path or only the folder planted there.
    EXPECT_TRUE(!fs::exists(record_path) || fs::is_directory(record_path)) << "no record may be written";
    const std::string logged = log.text();
    EXPECT_NE(logged.find("lumivane_desktop_lib::execution_record: " + c.warning), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("category=" + c.category), std::string::npos) << logged;
  }
}

TEST(ExecutionRecord, ComputeCost) {
  struct Case {
    std::uint64_t duration_ms;
    std::uint64_t rate;
    std::uint64_t cost;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Cost is duration_ms × rate / 3,600,000, rounded up. For example, 1 ms at 1,000,000 per hour is
  // about 0.28, rounded up to 1, and 3,600,001 ms at 7 is just over 7, rounded up to 8. A zero
  // product costs 0.
  const std::vector<Case> cases = {
      {1, 1'000'000, 1},        // any positive product costs at least 1
      {2500, 3'600'000, 2500},  //
      {0, 3'600'000, 0},        //
      {3'600'000, 7, 7},        // exactly one hour
      {3'600'001, 7, 8},        // rounded up
      {kMax, kMax, kMax},       // the 128-bit product saturates instead of wrapping
      {kMax, 3'600'000, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_cost_micros(c.duration_ms, c.rate), c.cost) << c.duration_ms << " ms at " << c.rate;
  }
}

TEST(ExecutionRecord, TimeTextHasMillisecondsAndZ) {
  // Milliseconds are truncated, not rounded: 999,999,999 ns gives .999. A negative second count
  // lands in the previous day.
  EXPECT_EQ(execution_record_time_text({0, 0}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(execution_record_time_text({1714558830, 999'999'999}), "2024-05-01T10:20:30.999Z");
  EXPECT_EQ(execution_record_time_text({951782400, 1'000'000}), "2000-02-29T00:00:00.001Z");
  EXPECT_EQ(execution_record_time_text({-1, 500'000'000}), "1969-12-31T23:59:59.500Z");
}

TEST(ExecutionRecord, RealFolderIngestIsRecordedAndLeavesOriginalsAlone) {
  TempDir data;
  auto connection = open_catalog_in(data.path());
  ASSERT_TRUE(connection.has_value()) << catalog_error_text(connection.error());
  TempDir folder;
  // A small file with a .jpg name next to a text file, so the real ingest indexes one file and
  // skips the other.
  write_file(folder.path() / "IMG_0001.jpg", std::string("\xFF\xD8") + std::string(20, '\0') + "\xFF\xD9");
  write_file(folder.path() / "notes.txt", "not media");
  const fs::path record_path = data.path() / "telemetry" / "execution-record.v1.jsonl";
  const ExecutionRecorder recorder(settings_for(record_path));
  const UnavailableMediaProber prober;

  const auto report =
      ingest_with_record(*connection, folder.path(), ingest_options_default(), prober, recorder);
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->scanned, 2u);
  EXPECT_EQ(report->added, 1u);
  EXPECT_EQ(report->skippedNonMedia, 1u);

  const auto lines = lines_of(record_path);
  ASSERT_EQ(lines.size(), 1u);
  const ordered_json record = ordered_json::parse(lines[0]);
  EXPECT_EQ(record["workload"]["input_items"], 2);
  EXPECT_EQ(record["workload"]["output_items"], 1);
  EXPECT_EQ(record["measurements"][0]["value"], 2);
  // Measurement 3 is files.skipped, per the order in the golden line.
  EXPECT_EQ(record["measurements"][3]["value"], 1);
  EXPECT_EQ(record["quality"]["checks"][0]["passed"], true) << "the ingest must not change the originals";
  // No tool entry appears with the unavailable prober.
  EXPECT_EQ(record["tools"], ordered_json::array());
}

class ResolveIngestCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_catalog_in(data_.path());
    ASSERT_TRUE(opened.has_value()) << catalog_error_text(opened.error());
    connection_ = std::move(*opened);
  }

  core::Identifier add_session(const std::optional<core::Identifier>& catalog_id,
                               const std::optional<std::string>& owner) {
    const core::Identifier session = core::new_identifier();
    std::optional<std::string> catalog_text;
    if (catalog_id) catalog_text = core::identifier_text(*catalog_id);
    // ?2 and ?3 bind NULL when the optionals are empty, giving a session without a catalogue or
    // without an owner.
    const auto inserted = connection_.execute(
        "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
        "app_version, owner_id) VALUES (?1, ?2, 'Boda Ana y Luis', 'DRAFT', '2024-01-01T00:00:00+00:00', "
        "'2024-01-01T00:00:00+00:00', '1', '0.1.1', ?3)",
        core::identifier_text(session), catalog_text, owner);
    EXPECT_TRUE(inserted.has_value());
    return session;
  }

  std::vector<CatalogSummary> catalogs() {
    auto listed = list_catalog_summaries(connection_);
    EXPECT_TRUE(listed.has_value());
    return listed.value_or(std::vector<CatalogSummary>{});
  }

  TempDir data_;
  CatalogConnection connection_;
};

// A session without a catalogue gets one, created from the session's name and a root path built
// from the session id. A second call finds that same catalogue instead of creating another.
TEST_F(ResolveIngestCatalog, ProjectWithoutCatalogGetsOneRootedAtItsIdOnce) {
  const core::Identifier session = add_session(std::nullopt, std::nullopt);
  const auto first = resolve_ingest_catalog(connection_, session, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const auto second = resolve_ingest_catalog(connection_, session, std::nullopt);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);

  const auto listed = catalogs();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, *first);
  EXPECT_EQ(listed[0].name, "Boda Ana y Luis");
  EXPECT_EQ(listed[0].root_path, "lumivane-proyecto://" + core::identifier_text(session));
}

// A session that already names a catalogue resolves to it, and no catalogue is added.
TEST_F(ResolveIngestCatalog, ProjectThatNamesACatalogKeepsIt) {
  const auto existing = catalog_get_or_create(connection_, "Tarjeta A", "/media/card-a");
  ASSERT_TRUE(existing.has_value());
  const core::Identifier session = add_session(*existing, std::nullopt);
  const auto resolved = resolve_ingest_catalog(connection_, session, std::nullopt);
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
  EXPECT_EQ(*resolved, *existing);
  EXPECT_EQ(catalogs().size(), 1u);
}

// A session owned by someone else, whether the caller is signed out or a different user, and an
// unknown session id all give the same InvalidInput error, and no catalogue is created.
TEST_F(ResolveIngestCatalog, MissingOrForeignProjectIsRefused) {
  const core::Identifier foreign = add_session(std::nullopt, std::string("someone-else"));
  const auto expected =
      core::command_error(core::IpcErrorCode::InvalidInput, "Ese proyecto no está disponible.");
  EXPECT_EQ(resolve_ingest_catalog(connection_, foreign, std::nullopt).error(), expected);
  EXPECT_EQ(resolve_ingest_catalog(connection_, foreign, std::string("me")).error(), expected);
  EXPECT_EQ(resolve_ingest_catalog(connection_, core::new_identifier(), std::nullopt).error(), expected);
  EXPECT_TRUE(catalogs().empty());
}

}  // namespace
}  // namespace lumivane::catalog
