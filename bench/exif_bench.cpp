// The still metadata reader over every regular file directly in a folder, on one thread.
//
//   build/bin/exif_bench DIR
//
// Prints: files=N empty=N errors=N seconds=S (bench/exif.sh compares it with exiftool).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "lumivane/core/media_metadata.h"
#include "lumivane/media/exif.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: exif_bench DIR\n");
    return 2;
  }
  std::error_code error;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argv[1], error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) {
    std::fprintf(stderr, "exif_bench: %s: %s\n", argv[1], error.message().c_str());
    return 2;
  }
  std::size_t empty = 0;
  std::size_t errors = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& file : files) {
    auto read = lumivane::media::read_still_metadata(file);
    if (!read) {
      ++errors;
    } else if (lumivane::core::is_empty_metadata(*read)) {
      ++empty;
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("files=%zu empty=%zu errors=%zu seconds=%.6f\n", files.size(), empty, errors, seconds.count());
  return 0;
}
