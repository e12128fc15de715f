// Packs every regular file of a folder (sorted, recursively) into one stored ZIP the way the ZIP export does,
// then prints the elapsed time and the process's peak resident size.
//   zip_pack_bench SOURCE_DIR DESTINATION.zip [BUFFER_BYTES]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumivane/delivery/zip_pack.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR DESTINATION.zip [BUFFER_BYTES]\n", argv[0]);
    return 2;
  }
  std::vector<lumivane::delivery::ZipSource> sources;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    sources.push_back({fs::relative(entry.path(), argv[1]).string(), entry.path()});
  }
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  lumivane::delivery::ZipPackHooks hooks;
  if (argc > 3) hooks.buffer_size = static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
  const auto start = std::chrono::steady_clock::now();
  auto packed = lumivane::delivery::pack_zip(argv[2], sources, true, hooks);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!packed) {
    std::fprintf(stderr, "failed: %s\n", packed.error().kind.c_str());
    return 1;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("files %u bytes %llu seconds %.3f peak_rss_kib %ld\n", packed->files,
              static_cast<unsigned long long>(packed->bytes), seconds, usage.ru_maxrss);
  return 0;
}
