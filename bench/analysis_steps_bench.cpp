// Where the time of measuring one photo goes, step by step, as the analysis run does it.
//
//   build/bin/analysis_steps_bench FILE...
//
// For each file, on one thread: the previews (one decode of the file, both sizes resampled and encoded, the
// cache written, into a fresh cache folder), the JPEG encoding of both previews alone, reading the previews
// back, the grey-image signals, face detection, the face and eye measures beside it, and the other detail
// measures. Prints one JSON line per file with the milliseconds of each step, then the medians:
//   {"file":…,"previews":…,"encode":…,"readBack":…,"signals":…,"faces":…,"faceMeasures":…,"detail":…}
// "previews" includes "encode"; decoding and resampling are previews - encode. Catalogue writes are not
// here: bench/session_analyse.sh times the whole run and shows them as the remainder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/media/base64.h"
#include "lumivane/media/face_detector.h"
#include "lumivane/media/face_metrics.h"
#include "lumivane/media/image_signals.h"
#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/photo_detail.h"
#include "lumivane/media/preview.h"
#include "lumivane/media/preview_records.h"

namespace {

using nlohmann::ordered_json;
using namespace lumivane;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<media::DecodedImage> read_back(const media::PreviewResult& preview) {
  if (!preview.is_ready()) return std::nullopt;
  auto decoded = media::decode_jpeg_bounded(media::decode_base64(preview.image().jpeg_base64));
  if (!decoded) return std::nullopt;
  return media::to_rgb8(*decoded);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: analysis_steps_bench FILE...\n", stderr);
    return 2;
  }
  const auto cache =
      std::filesystem::temp_directory_path() / ("lumivane-steps-" + std::to_string(::getpid()));
  const char* const steps[] = {"previews", "encode",       "readBack", "signals",
                               "faces",    "faceMeasures", "detail"};
  std::map<std::string, std::vector<double>> all;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::remove_all(cache);
    ordered_json line{{"file", argv[i]}};
    // A distinct hexadecimal key per file, so every file is decoded rather than read from the cache.
    char key[17];
    std::snprintf(key, sizeof key, "%016x", i);

    auto start = Clock::now();
    const media::PreviewPair pair =
        media::get_previews(cache, key, argv[i], core::AssetKind::Image, std::nullopt);
    line["previews"] = ms_since(start);

    const auto grid = read_back(pair.grid);
    start = Clock::now();
    const auto loupe = read_back(pair.loupe);
    const double loupe_read = ms_since(start);
    if (!grid || !loupe) {
      std::fprintf(stderr, "%s: no preview\n", argv[i]);
      status = 1;
      continue;
    }
    start = Clock::now();
    std::vector<std::uint8_t> sink;
    (void)media::encode_jpeg(sink, media::kPreviewJpegQuality, *grid);
    sink.clear();
    (void)media::encode_jpeg(sink, media::kPreviewJpegQuality, *loupe);
    line["encode"] = ms_since(start);

    start = Clock::now();
    (void)read_back(pair.grid);
    line["readBack"] = ms_since(start) + loupe_read;

    start = Clock::now();
    (void)media::image_signals(media::rgb_to_luma(grid->pixels), grid->width, grid->height);
    line["signals"] = ms_since(start);

    const std::vector<std::uint8_t> grey = media::rgb_to_luma(loupe->pixels);
    start = Clock::now();
    (void)media::detect_faces(grey, loupe->width, loupe->height);
    const double faces = ms_since(start);
    line["faces"] = faces;
    start = Clock::now();
    (void)media::score_faces(grey, loupe->width, loupe->height, media::EyeCheck::SharpFacesOnly);
    line["faceMeasures"] = std::max(0.0, ms_since(start) - faces);

    start = Clock::now();
    (void)media::measure_detail(loupe->pixels, loupe->width, loupe->height);
    line["detail"] = std::max(0.0, ms_since(start) - faces - line["faceMeasures"].get<double>());

    for (const char* step : steps) all[step].push_back(line[step].get<double>());
    std::puts(line.dump().c_str());
  }
  std::filesystem::remove_all(cache);
  if (all.empty()) return 1;
  ordered_json medians{{"file", "median"}};
  for (const char* step : steps) medians[step] = median(all[step]);
  std::puts(medians.dump().c_str());
  return status;
}
