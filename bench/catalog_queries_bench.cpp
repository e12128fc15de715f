// Catalogue query timings on a generated catalogue of 100,000 assets (one session with 50,000 scored photos).
//
// Each read of the repositories is timed end to end (statement, row mapping, JSON decoding) and set beside
// the same SQL, with the same bound values, run by the `sqlite3` command-line tool, whose own timer measures
// the statement and its text output. The goal is to stay within 2x of the tool. The insert rate of the asset
// rows is printed too. This is a measuring program, not a test: it prints and exits 0 unless something fails.

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalogs_repository.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/identifier.h"

// Passed to posix_spawnp so sqlite3 runs with this process's environment.
extern char** environ;

namespace {

using namespace lumivane;
using Clock = std::chrono::steady_clock;

constexpr int kAssets = 100'000;
// 20 side catalogues of 100 assets each take 2,000 of the 100,000 assets, leaving 98,000 in the
// main catalogue.
constexpr int kSideCatalogs = 20;
constexpr int kAssetsPerSideCatalog = 100;
// The main catalogue has 980 × 95 = 93,100 images, so the LIMIT in generate always reaches this
// count.
constexpr int kScored = 50'000;
// Each timing is the median of 7 runs, which is the 4th value after sorting.
constexpr int kRuns = 7;

// Every failure ends the program with status 1 and a message on stderr.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "catalog_queries_bench: %s\n", what.c_str());
  std::exit(1);
}

// Unwraps a catalogue result or dies, prefixing the error text with `what`.
template <class T>
T check(catalog::CatalogResult<T> result, const char* what) {
  if (!result) die(std::string(what) + ": " + catalog::catalog_error_text(result.error()));
  return std::move(*result);
}

void check_sql(catalog::SqlResult<void> result, const char* what) {
  if (!result) die(std::string(what) + ": " + catalog::sqlite_error_text(result.error()));
}

// Takes the upper middle for even counts. An empty vector must not be passed; time_with_sqlite3
// checks for that before calling.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The SQL text of every statement the connection prepares, captured as SQLite sees it.
struct StatementTrace {
  // Statements in the order they were prepared; main reads only the last.
  std::vector<std::string> sql;
  // Callback for sqlite3_trace_v2 with SQLITE_TRACE_STMT; `self` is the context pointer given at
  // registration. sqlite3_sql gives the prepared text with its ?N placeholders unexpanded, so the
  // same text can be rerun with bound parameters. A null text is stored as "".
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<StatementTrace*>(self)->sql.emplace_back(text ? text : "");
    return 0;
  }
};

// Builds still-image metadata JSON whose capture time comes from i. For i = 3725: hour 3725/3600 =
// 1, minute 62 % 60 = 2, second 5, giving "01:02:05". ISO is 100 + (3725 % 32) × 100 = 1400.
// Doubled braces are literal braces for fmt.
std::string generated_still(int i) {
  return fmt::format(
      R"({{"pixelWidth":6000,"pixelHeight":4000,"capturedAt":"2024:05:01 {:02}:{:02}:{:02}","capturedAtHasOffset":false,)"
      R"("cameraMake":"Maker","cameraModel":"Body {}","lensModel":"50mm","iso":{},"exposureSeconds":0.004,)"
      R"("fNumber":2.8,"focalLengthMm":50.0,"orientation":1}})",
      (i / 3600) % 24, (i / 60) % 60, i % 60, i % 2, 100 + (i % 32) * 100);
}

// Builds analysis JSON with sharpness (i % 1000)/1000 in [0, 0.999] and a 16-digit hexadecimal
// hash computed from i, so each row's hash differs.
std::string generated_signals(int i) {
  return fmt::format(
      R"({{"sharpness":{:.4f},"sharpnessRaw":{:.2f},"meanLuma":0.48,"clippedHighlights":0.01,"clippedShadows":0.002,)"
      R"("contrast":0.21,"perceptualHash":"{:016x}","detail":{{"faces":[{{"x":0.4,"y":0.3,"w":0.1,"h":0.15,)"
      R"("sharpness":0.7,"luma":0.5,"eyesOpen":0.8}}],"eyesClosed":0,"eyesChecked":1,"motionBlur":0.1,"noise":0.05,)"
      R"("colorCast":0.02,"peakSharpness":0.9,"faceCut":false,"facesChecked":true}}}})",
      (i % 1000) / 1000.0, 100.0 + i % 500, static_cast<unsigned long long>(i) * 2654435761ull);
}

// Identifiers of the main catalogue and the scored session, plus the timed asset-insert duration
// in seconds.
struct Fixture {
  std::string catalog_id;
  std::string session_id;
  double insert_seconds = 0;
};

// Fills the catalogue in three transactions: the catalogues, then the timed asset rows, then one
// session with analyses, scores and some decisions.
Fixture generate(catalog::CatalogConnection& db) {
  Fixture f;
  f.catalog_id = core::identifier_text(core::new_identifier());
  f.session_id = core::identifier_text(core::new_identifier());
  // Every asset shares one 64-character content hash.
  const std::string hash(64, 'c');

  check_sql(db.execute_batch("BEGIN"), "begin");
  // The root is bound to ?2, which fills both name and root_path; the creation day is 1 + n % 28,
  // always 1 to 28.
  auto add_catalog = [&](const std::string& id, const std::string& root, int n) {
    auto done = db.execute("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, ?2, ?2, ?3)",
                           id, root, fmt::format("2024-01-{:02}T00:00:00+00:00", 1 + n % 28));
    if (!done) die("insert catalog: " + catalog::sqlite_error_text(done.error()));
  };
  add_catalog(f.catalog_id, "/fotos/boda", 0);
  std::vector<std::string> side;
  for (int c = 0; c < kSideCatalogs; ++c) {
    side.push_back(core::identifier_text(core::new_identifier()));
    add_catalog(side.back(), fmt::format("/fotos/otra-{}", c), c + 1);
  }
  check_sql(db.execute_batch("COMMIT"), "commit");

  // The timed part: every asset row through one prepared statement inside one transaction.
  const auto start = Clock::now();
  check_sql(db.execute_batch("BEGIN"), "begin");
  auto insert = db.prepare(
      "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
      "modified_at, "
      "indexed_at, metadata, still) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  if (!insert) die("prepare insert: " + catalog::sqlite_error_text(insert.error()));
  // For i from 98,000 on, side[(i − 98,000)/100] is the catalogue, so i = 98,150 goes to side[1].
  const int main_assets = kAssets - kSideCatalogs * kAssetsPerSideCatalog;
  for (int i = 0; i < kAssets; ++i) {
    const bool in_main = i < main_assets;
    const std::string& catalog = in_main ? f.catalog_id : side[(i - main_assets) / kAssetsPerSideCatalog];
    // In every 100 consecutive rows, 95 are images, 3 are videos and 2 are audio; for example i =
    // 196 gives 96, a VIDEO named .mp4.
    const int kind_pick = i % 100;
    const char* kind = kind_pick < 95 ? "IMAGE" : (kind_pick < 98 ? "VIDEO" : "AUDIO");
    const std::string name =
        fmt::format("IMG_{:06}.{}", i, kind_pick < 95 ? "jpg" : (kind_pick < 98 ? "mp4" : "wav"));
    // Images get still JSON and null metadata; videos and audio get the same container JSON and a
    // null still.
    std::optional<std::string> metadata;
    std::optional<std::string> still;
    if (kind_pick < 95) {
      still = generated_still(i);
    } else {
      metadata = R"({"container":"mov,mp4","durationSeconds":12.5,"video":{"codec":"h264","width":1920,)"
                 R"("height":1080,"frameRate":25.0,"pixelFormat":"yuv420p"},"audioStreamCount":1})";
    }
    // Arguments bind to ?1 through ?11 in order.
    check_sql(
        insert->bind_all(core::identifier_text(core::new_identifier()), catalog, "/fotos/boda/" + name, name,
                         kind, static_cast<std::int64_t>(4'000'000 + i), hash, "2024-05-01T10:00:00+00:00",
                         fmt::format("2024-06-01T10:{:02}:00+00:00", i % 60), metadata, still),
        "bind asset");
    auto stepped = insert->step();
    if (!stepped) die("insert asset: " + catalog::sqlite_error_text(stepped.error()));
    // Reset lets the same prepared statement be bound and stepped again on the next row.
    check_sql(insert->reset(), "reset");
  }
  check_sql(db.execute_batch("COMMIT"), "commit");
  // Includes BEGIN, the prepare and COMMIT as well as the rows.
  f.insert_seconds = std::chrono::duration<double>(Clock::now() - start).count();

  // The session: 50,000 measured and scored photos, a tenth of them decided.
  check_sql(db.execute_batch("BEGIN"), "begin");
  auto done = db.execute(
      "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
      "app_version) "
      "VALUES (?1, ?2, 'Boda', 'REVIEWING', '2024-06-01T00:00:00+00:00', '2024-06-01T00:00:00+00:00', '1', "
      "'0.1.1')",
      f.session_id, f.catalog_id);
  if (!done) die("insert session: " + catalog::sqlite_error_text(done.error()));
  auto photos = db.query_all(
      "SELECT id FROM assets WHERE catalog_id = ?1 AND kind = 'IMAGE' LIMIT ?2",
      [](const catalog::SqliteRow& row) { return row.text(0); }, f.catalog_id,
      static_cast<std::int64_t>(kScored));
  if (!photos) die("select photos: " + catalog::sqlite_error_text(photos.error()));
  int n = 0;
  for (const std::string& asset : *photos) {
    // These inserts give no column names, so they depend on the column order of the analyses,
    // scores and decisions tables.
    auto a = db.execute("INSERT INTO analyses VALUES (?1, ?2, ?3, 'grid', 'grid', '1', '1', 't', 35)", asset,
                        f.session_id, generated_signals(n));
    auto s = db.execute(
        "INSERT INTO scores VALUES (?1, ?2, ?3, '{\"sharpness\":0.9,\"exposure\":0.8,\"contrast\":0.7}', ?4, "
        "'[\"Nítida\",\"Bien expuesta\"]', '2', '2024-06-01T00:00:00+00:00')",
        asset, f.session_id, (n % 997) / 997.0, static_cast<std::int64_t>(n % 3 == 0));
    if (!a || !s) die("insert analysis or score");
    // Every tenth photo is decided, 5,000 in all.
    if (n % 10 == 0) {
      auto d = db.execute("INSERT INTO decisions VALUES (?1, ?2, 'ACCEPTED', 1, 0.5, '2', 't')", asset,
                          f.session_id);
      if (!d) die("insert decision");
    }
    ++n;
  }
  check_sql(db.execute_batch("COMMIT"), "commit");
  return f;
}

// Runs `script` through `sqlite3 -batch <db>` (argv, no shell) and returns what it printed.
std::string run_sqlite3(const std::filesystem::path& db, const std::filesystem::path& script) {
  int out[2];
  if (pipe(out) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::string db_arg = db.string();
  char arg0[] = "sqlite3";
  char arg1[] = "-batch";
  char* argv[] = {arg0, arg1, db_arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file.
  close(out[1]);
  if (rc != 0) die("cannot start sqlite3 (is the sqlite3 package installed?)");
  std::string printed;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0)
    printed.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("sqlite3 failed:\n" + printed);
  return printed;
}

// Literal of a bound value as the tool's ".parameter set" reads it.
std::string parameter_literal(const std::string& value, bool is_text) {
  return is_text ? "\"'" + value + "'\"" : value;
}

// Seconds: wall clock, and user plus system CPU.
struct CliTime {
  double real;
  double cpu;
};

// The tool's own timer around the same statement, `kRuns` times, output discarded; medians.
CliTime time_with_sqlite3(const std::filesystem::path& db, const std::filesystem::path& work,
                          const std::string& sql,
                          const std::vector<std::pair<std::string, bool>>& parameters) {
  // The script binds ?1, ?2… in order, sends query output to /dev/null, and turns the timer on
  // before the runs.
  const auto script = work / "query.sql";
  {
    std::ofstream s(script);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      s << ".parameter set ?" << (i + 1) << " "
        << parameter_literal(parameters[i].first, parameters[i].second) << "\n";
    }
    s << ".output /dev/null\n.timer on\n";
    // kRuns copies of the statement, each expected to produce one "Run Time" line.
    for (int r = 0; r < kRuns; ++r) s << sql << ";\n";
  }
  const std::string printed = run_sqlite3(db, script);
  std::vector<double> real;
  std::vector<double> cpu;
  std::size_t pos = 0;
  // Parses each "Run Time: real … user … sys …" line; ++pos moves past the current match so the
  // next find advances.
  while ((pos = printed.find("Run Time: real ", pos)) != std::string::npos) {
    double r = 0, u = 0, sy = 0;
    if (std::sscanf(printed.c_str() + pos, "Run Time: real %lf user %lf sys %lf", &r, &u, &sy) == 3) {
      real.push_back(r);
      cpu.push_back(u + sy);
    }
    ++pos;
  }
  // Also guarantees median never sees an empty vector.
  if (real.empty()) die("sqlite3 printed no timings:\n" + printed);
  return {median(real), median(cpu)};
}

// Median wall time of kRuns calls; the first, possibly cold, run is included.
template <class F>
double time_ours(F&& run) {
  std::vector<double> seconds;
  for (int r = 0; r < kRuns; ++r) {
    const auto start = Clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(seconds);
}

// The same statement stepped through in this process without mapping a column: SQLite's share of `ours`.
double time_statement_only(catalog::CatalogConnection& db, const std::string& sql,
                           const std::vector<std::pair<std::string, bool>>& parameters) {
  return time_ours([&] {
    auto stmt = db.prepare(sql);
    if (!stmt) die("prepare: " + catalog::sqlite_error_text(stmt.error()));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const auto& [value, is_text] = parameters[i];
      check_sql(is_text ? stmt->bind(static_cast<int>(i + 1), value)
                        : stmt->bind(static_cast<int>(i + 1), static_cast<std::int64_t>(std::stoll(value))),
                "bind");
    }
    for (;;) {
      auto more = stmt->step();
      if (!more) die("step: " + catalog::sqlite_error_text(more.error()));
      // A false value means no more rows.
      if (!*more) break;
    }
  });
}

// For example, cli.real = 0.004 s falls below 10 ms, so cli.cpu is used. The 1e-6 floor keeps the
// ratio from dividing by zero. "within 2x" means ratio ≤ 2.
void report(const char* name, std::size_t rows, double ours, CliTime cli) {
  // The tool's wall clock has millisecond resolution; below 10 ms its CPU time is the better reference.
  const double reference = cli.real >= 0.010 ? cli.real : std::max(cli.cpu, 1e-6);
  const double ratio = ours / reference;
  std::printf("%-28s rows %7zu   ours %9.2f ms   sqlite3 %9.2f ms (cpu %8.2f ms)   ratio %5.2f  %s\n", name,
              rows, ours * 1e3, cli.real * 1e3, cli.cpu * 1e3, ratio, ratio <= 2.0 ? "within 2x" : "OVER 2x");
}

}  // namespace

// Builds a catalogue in a fresh temporary folder and prints the insert rate. Then, for each query,
// it times the repository call, reruns that call's last traced SQL in sqlite3 with the same
// values, and times the bare statement in this process.
int main() {
  char pattern[] = "/tmp/lumivane-catalog-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) die("mkdtemp");
  const std::filesystem::path work = pattern;
  catalog::CatalogConnection db = check(catalog::open_catalog_in(work), "open catalogue");
  const Fixture f = generate(db);
  std::printf(
      "insert rate: %d asset rows in %.3f s = %.0f rows/s (one transaction, one prepared statement)\n",
      kAssets, f.insert_seconds, kAssets / f.insert_seconds);
  // A TRUNCATE checkpoint copies the write-ahead log into the database file and empties the log
  // before the separate sqlite3 process opens it.
  check_sql(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");

  StatementTrace trace;
  // Installed after generate, so only statements prepared by the queries are captured.
  sqlite3_trace_v2(db.native_handle(), SQLITE_TRACE_STMT, &StatementTrace::on_statement, &trace);
  auto last_sql = [&] { return trace.sql.empty() ? std::string() : trace.sql.back(); };
  // Both texts came from identifier_text, and the parse result is dereferenced unchecked.
  const core::Identifier catalog_id = *core::parse_identifier(f.catalog_id);
  const core::Identifier session_id = *core::parse_identifier(f.session_id);
  const auto db_path = work / catalog::kCatalogFileName;

  struct Query {
    const char* name;
    std::function<std::size_t()> run;
    std::vector<std::pair<std::string, bool>> parameters;
  };
  // Each parameter list must match, in order and in text-or-number kind, the values the repository
  // binds to the SQL that last_sql returns.
  const Query queries[] = {
      {"catalogue summaries",
       [&] { return check(catalog::list_catalog_summaries(db), "summaries").size(); },
       {}},
      {"asset list, limit 2,000",
       [&] { return check(catalog::list_catalog_assets(db, catalog_id, 2'000), "asset list").size(); },
       {{f.catalog_id, true}, {"2000", false}}},
      {"session view, limit 100,000",
       [&] {
         return check(catalog::session_asset_rows(db, session_id, catalog_id, 100'000), "session view")
             .size();
       },
       {{f.session_id, true}, {f.catalog_id, true}, {"100000", false}}},
  };
  for (const Query& q : queries) {
    std::size_t rows = 0;
    // rows holds the count from the last of the kRuns calls.
    const double ours = time_ours([&] { rows = q.run(); });
    // If a repository call prepares more than one statement, only its last is compared.
    const std::string sql = last_sql();
    const CliTime cli = time_with_sqlite3(db_path, work, sql, q.parameters);
    report(q.name, rows, ours, cli);
    std::printf("%-28s statement alone in this process: %9.2f ms\n", "",
                time_statement_only(db, sql, q.parameters) * 1e3);
  }

  // Tracing is removed before the connection is replaced, so no callback runs during the close.
  sqlite3_trace_v2(db.native_handle(), 0, nullptr, nullptr);
  // Assigning an empty connection closes the catalogue before its folder is removed.
  db = catalog::CatalogConnection();
  std::error_code ec;
  // The error_code overload lets a cleanup failure pass without stopping the exit with 0.
  std::filesystem::remove_all(work, ec);
  return 0;
}
