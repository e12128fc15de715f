// Both preview sizes of every asset of a data folder's catalogue, made on N threads into DIR/previews.
//
//   build/bin/preview_bench --data-dir DIR [--workers N]
//
// Prints the assets done, the wall-clock seconds, assets per second and the process's peak resident memory.
// A second run against the same folder is served from the cache and decodes nothing.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/database.h"
#include "lumivane/media/preview.h"

namespace {

int usage() {
  std::fputs("usage: preview_bench --data-dir DIR [--workers N]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  unsigned workers = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--workers" && i + 1 < argc) {
      workers = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return usage();
    }
  }
  if (data_dir.empty() || workers == 0) return usage();

  auto connection = lumivane::catalog::open_catalog_in(data_dir);
  if (!connection) {
    std::fputs("cannot open the catalogue\n", stderr);
    return 1;
  }
  const std::string sql =
      fmt::format("SELECT {} FROM assets ORDER BY source_path", lumivane::catalog::kAssetColumns);
  auto assets = connection->query_all(sql, lumivane::catalog::asset_from_row);
  if (!assets) {
    std::fputs("cannot list the assets\n", stderr);
    return 1;
  }

  const std::filesystem::path root = std::filesystem::path(data_dir) / "previews";
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> ready{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < assets->size(); i = next++) {
        const auto& asset = (*assets)[i];
        const auto orientation = asset.still ? asset.still->orientation : std::nullopt;
        const auto pair = lumivane::media::get_previews(root, asset.content_hash, asset.source_path,
                                                        asset.kind, orientation);
        if (pair.grid.is_ready() && pair.loupe.is_ready()) ++ready;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("assets %zu (ready %zu)\nseconds %.3f\nassets/s %.2f\npeak RSS %ld KiB\n", assets->size(),
              ready.load(), seconds, seconds > 0 ? static_cast<double>(assets->size()) / seconds : 0.0,
              usage.ru_maxrss);
  return 0;
}
