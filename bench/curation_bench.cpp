// Curation timings on generated sessions of 5,000, 20,000 and 100,000 analysed photos: bursts of shots one
// second apart, exact copies, and untimed frames near a timed one.
//
// For each size it times `lumivane-cmd session_curate` end to end (process start, setup, reading the rows,
// curating, the recommendation updates) on a seeded data folder, then `curate_photos` alone beside a plain
// comparison of every pair (texts digit by digit, as the rule reads), and prints the speed-up. The goal is
// 20,000 photos under 2 s end to end. This is a measuring program, not a test: it prints and exits 0 unless
// something fails.
//
//   curation_bench [--keep]      (lumivane-cmd is looked for beside this program)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumivane/catalog/database.h"
#include "lumivane/core/curation.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/measurement.h"

// Declared here so posix_spawn can pass the benchmark's own environment on to lumivane-cmd.
extern char** environ;

namespace {

using namespace lumivane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kSizes[] = {5'000, 20'000, 100'000};
// Only sizes up to this get the plain scan and the check of its group count. With the sizes above
// that means 5,000 and 20,000. At 20,000 the scan already examines n(n-1)/2, about 200 million
// pairs.
constexpr std::size_t kAllPairsLimit = 20'000;  // beyond this the plain scan takes minutes

// Exits at once with status 1, so the temporary data folders of a failed run are left behind.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "curation_bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string hex64(std::uint64_t v) {
  return fmt::format("{:016x}", v);
}

// Toggles `bits` randomly chosen bits. The same bit can be picked twice and cancel, so the result
// is at most `bits` bits from `v`, with the same parity: bits=3 gives a distance of 1 or 3.
std::uint64_t flip(std::uint64_t v, int bits, std::mt19937_64& rng) {
  for (int i = 0; i < bits; ++i) v ^= std::uint64_t{1} << (rng() % 64);
  return v;
}

// One generated photo: what both the catalogue rows and the in-memory input are made from.
struct Generated {
  core::Identifier id;
  std::string name;
  std::string content;
  std::optional<std::string> captured_at;
  core::ImageSignals signals;
  double score = 0;
};

// Seeded by `count`, so each size gets the same hashes, scores and times on every run; only the
// identifiers differ. Each burst of five advances the clock by 60 + 4 × 1 = 64 s, so 100,000
// photos span 1,280,000 s, about 14.8 days, inside the 28 days the date text can express.
std::vector<Generated> generate(std::size_t count) {
  std::mt19937_64 rng(count);
  std::vector<Generated> out;
  out.reserve(count);
  std::uint64_t burst_hash = 0;
  std::int64_t clock = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Generated g;
    g.id = core::new_identifier();
    g.name = fmt::format("IMG_{:06}.jpg", i);
    // The index as 64 hex digits, so contents are distinct unless a copy is made below.
    g.content = fmt::format("{:064x}", i);
    g.signals.sharpness = 0.2 + static_cast<double>(rng() % 80) / 100.0;
    g.signals.mean_luma = 0.05 + static_cast<double>(rng() % 85) / 100.0;
    g.signals.contrast = 0.3;
    g.score = static_cast<double>(rng() % 1000) / 1000.0;
    if (i % 5 == 0) {  // a new burst, a minute after the last
      burst_hash = rng();
      clock += 60;
    } else {
      clock += 1;
    }
    // Up to 11 bits from the burst's hash, so two timed frames of one burst are at most 22 bits
    // apart. That is the bound the plain scan accepts for frames within 10 s.
    std::uint64_t hash = flip(burst_hash, static_cast<int>(rng() % 12), rng);
    const std::int64_t t = clock;
    // Seconds since the start become a date-time with no offset: t=3725 gives day 1, 01:02:05.
    g.captured_at = fmt::format("2024-05-{:02}T{:02}:{:02}:{:02}", 1 + t / 86400 % 28, t / 3600 % 24,
                                t / 60 % 60, t % 60);
    // i ≡ 7 (mod 20) means i ≥ 7, and i-5 ≡ 2 falls in the burst before; the copy keeps its own
    // time and hash.
    if (i % 20 == 7) g.content = out[i - 5].content;  // an exact copy of a shot of the previous burst
    // Such frames lose their time and stay within 4 bits of the burst's hash. With no time, the
    // stricter 6-bit rule of the plain scan applies.
    if (i % 15 == 11) {                               // an untimed frame close to an earlier one
      g.captured_at.reset();
      hash = flip(burst_hash, static_cast<int>(rng() % 5), rng);
    }
    // Sixteen lowercase hex digits, which the plain scan compares digit by digit.
    g.signals.perceptual_hash = hex64(hash);
    out.push_back(std::move(g));
  }
  return out;
}

// Writes one catalogue, one session in REVIEWING, and an asset, analysis and score row per photo.
// This must happen before run_command, which reads these rows.
void seed(const fs::path& data_dir, const std::vector<Generated>& photos, const std::string& session_id) {
  auto opened = catalog::open_catalog_in(data_dir);
  if (!opened) die("cannot open the catalogue: " + catalog::catalog_error_text(opened.error()));
  catalog::CatalogConnection db = std::move(*opened);
  const std::string catalog_id = core::identifier_text(core::new_identifier());
  const std::string stamp = "2024-05-01T00:00:00+00:00";
  // Any failed step ends the program with the SQLite error text.
  const auto run = [&](auto result, const char* what) {
    if (!result) die(std::string(what) + ": " + catalog::sqlite_error_text(result.error()));
  };
  // One transaction around every insert; COMMIT below makes all the rows visible at once.
  run(db.execute_batch("BEGIN"), "begin");
  run(db.execute("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'bench', ?2, ?3)",
                 catalog_id, "lumivane-proyecto://" + session_id, stamp),
      "catalog");
  run(db.execute(
          "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version,"
          " app_version, owner_id) VALUES (?1, ?2, 'bench', 'REVIEWING', ?3, ?3, '1', '0.1.1', NULL)",
          session_id, catalog_id, stamp),
      "session");
  // Each prepared statement is reused for every photo: reset, bound and stepped once per row.
  auto asset = db.prepare(
      "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, indexed_at,"
      " still) VALUES (?1, ?2, ?3, ?4, 'IMAGE', 1000, ?5, ?6, ?7)");
  auto analysis = db.prepare(
      "INSERT INTO analyses (asset_id, session_id, signals, analyser, analyser_name, analyser_version,"
      " pipeline_version, analysed_at, duration_ms) VALUES (?1, ?2, ?3, 'LOCAL', 'local', '3', '1', ?4, 10)");
  auto score = db.prepare(
      "INSERT INTO scores (asset_id, session_id, value, components, recommended, reasons, scorer_version,"
      " scored_at) VALUES (?1, ?2, ?3, '{\"sharpness\":0.5,\"exposure\":1.0,\"contrast\":0.5}', 1, '[]', "
      "'2', ?4)");
  if (!asset || !analysis || !score) die("cannot prepare the seed statements");
  for (const Generated& g : photos) {
    const std::string id = core::identifier_text(g.id);
    // Only timed photos carry capturedAt; untimed ones get an empty object.
    const std::string still =
        g.captured_at ? fmt::format(R"({{"capturedAt":"{}","capturedAtHasOffset":false}})", *g.captured_at)
                      : std::string("{}");
    run(asset->reset(), "reset");
    run(asset->bind_all(id, catalog_id, "/bench/" + g.name, g.name, g.content, stamp, still), "bind asset");
    run(asset->step(), "asset");
    run(analysis->reset(), "reset");
    run(analysis->bind_all(id, session_id, core::write_image_signals(g.signals), stamp), "bind analysis");
    run(analysis->step(), "analysis");
    run(score->reset(), "reset");
    run(score->bind_all(id, session_id, g.score, stamp), "bind score");
    run(score->step(), "score");
  }
  run(db.execute_batch("COMMIT"), "commit");
}

// Wall seconds of one `lumivane-cmd --data-dir DIR session_curate {...}`, its output thrown away.
double run_command(const fs::path& tool, const fs::path& data_dir, const std::string& session_id) {
  // The session id goes to session_curate as a JSON argument.
  const std::string args = fmt::format(R"({{"sessionId":"{}"}})", session_id);
  const std::string tool_text = tool.string();
  const std::string dir_text = data_dir.string();
  // These pointers point into strings that must outlive posix_spawn. The const_cast only fits its
  // char* const[] parameter.
  std::vector<char*> argv = {const_cast<char*>(tool_text.c_str()), const_cast<char*>("--data-dir"),
                             const_cast<char*>(dir_text.c_str()),  const_cast<char*>("session_curate"),
                             const_cast<char*>(args.c_str()),      nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The command's stdout is discarded; its stderr still reaches the terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Taken before the spawn, so process start-up counts toward the end-to-end time.
  const auto start = Clock::now();
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the full path found beside this program is used.
  if (posix_spawn(&pid, tool_text.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    die("cannot start " + tool_text);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = seconds_since(start);
  // A non-zero exit or a death by signal ends the benchmark.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("session_curate failed");
  return took;
}

// The plain scan: capture times read once, hashes compared as texts, every pair examined.
std::size_t all_pairs_groups(const std::vector<core::CurationPhoto>& photos) {
  // Union-find over indices. It returns the number of sets, and photos that repeat nothing count
  // as sets of one.
  const std::size_t n = photos.size();
  std::vector<std::optional<std::int64_t>> times(n);
  for (std::size_t i = 0; i < n; ++i) times[i] = core::parse_capture_time(photos[i].captured_at);
  // Hex digit value: letters are lowercased by `| 0x20`, so 'F' and 'f' both give 15.
  const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  // Path halving: each step points x at its grandparent, keeping later lookups short.
  const auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // Identical content joins two photos whatever their times and hashes.
      bool repeat = photos[i].content_hash == photos[j].content_hash;
      if (!repeat) {
        const std::string& a = photos[i].signals->perceptual_hash;
        const std::string& b = photos[j].signals->perceptual_hash;
        int d = 0;
        // Hamming distance summed over 4-bit digits; for 16-digit hashes it ranges from 0 to 64.
        for (std::size_t k = 0; k < a.size(); ++k) d += __builtin_popcount(digit(a[k]) ^ digit(b[k]));
        // Both timed: within 10 s and at most 22 bits apart. Otherwise at most 6 bits. Frames 3 s
        // apart, 9 and 11 bits from their burst's hash, are at most 20 apart and join.
        // Neighbouring bursts start 64 s apart, so their last and first frames are 60 s apart and
        // never join by time.
        repeat = times[i] && times[j] ? std::llabs(*times[i] - *times[j]) <= 10 && d <= 22 : d <= 6;
      }
      if (repeat) parent[find(j)] = find(i);
    }
  }
  // Distinct roots after every union equal the number of sets.
  std::set<std::size_t> roots;
  for (std::size_t i = 0; i < n; ++i) roots.insert(find(i));
  return roots.size();
}

}  // namespace

int main(int argc, char** argv) {
  // With --keep the generated data folders stay for inspection.
  const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
  // /proc/self/exe is Linux-specific; canonical resolves the link to this program's real path.
  const fs::path tool = fs::canonical("/proc/self/exe").parent_path() / "lumivane-cmd";
  if (!fs::exists(tool)) die("lumivane-cmd was not found beside this program: " + tool.string());
  // The process id keeps concurrent benchmark runs in separate folders.
  const fs::path root = fs::temp_directory_path() / fmt::format("lumivane-curation-bench-{}", getpid());

  std::printf("%10s %12s %10s %14s %14s %9s\n", "photos", "end-to-end", "groups", "curate_photos",
              "all pairs", "speed-up");
  for (std::size_t size : kSizes) {
    const std::vector<Generated> generated = generate(size);
    const std::string session_id = core::identifier_text(core::new_identifier());
    const fs::path data_dir = root / std::to_string(size);
    seed(data_dir, generated, session_id);
    // This first run is not timed; its result is discarded.
    run_command(tool, data_dir, session_id);  // warms the file cache
    std::vector<double> runs;
    // Three timed runs, sorted so runs[1] is their median, the value printed.
    for (int i = 0; i < 3; ++i) runs.push_back(run_command(tool, data_dir, session_id));
    std::sort(runs.begin(), runs.end());

    std::vector<core::CurationPhoto> photos;
    for (const Generated& g : generated) {
      // The same generated data in the form curate_photos takes, with no catalogue or process in
      // between.
      photos.push_back({g.id, g.name, g.content, g.captured_at, g.signals, g.score});
    }
    auto start = Clock::now();
    const core::CurationReport report = core::curate_photos(photos);
    const double pruned = seconds_since(start);
    std::string plain = "skipped";
    std::string speedup = "-";
    if (size <= kAllPairsLimit) {
      start = Clock::now();
      const std::size_t sets = all_pairs_groups(photos);
      const double took = seconds_since(start);
      std::size_t curated_sets = 0;
      // An item starts a set when it is in no group or is its group's best. This total is what the
      // plain scan's set count must match.
      for (const auto& item : report.items) curated_sets += !item.group_id || item.is_group_best;
      if (sets != curated_sets)
        die(fmt::format("the plain scan found {} sets, curation {}", sets, curated_sets));
      plain = fmt::format("{:.3f} s", took);
      // The plain scan's time over curate_photos' time: 4.2 s against 0.05 s prints "84x".
      speedup = fmt::format("{:.0f}x", took / pruned);
    }
    std::printf("%10zu %10.3f s %10zu %12.3f s %14s %9s\n", size, runs[1], report.groups.size(), pruned,
                plain.c_str(), speedup.c_str());
    std::fflush(stdout);
  }
  // Only reached when every size succeeded.
  if (!keep) fs::remove_all(root);
  return 0;
}
