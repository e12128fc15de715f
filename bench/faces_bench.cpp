// Face detection on previews as the analysis makes them.
//
//   build/bin/faces_bench [--box N] FILE...
//
// Each file is decoded and fitted into an N x N box (default 1600) by the preview code, made grey by
// rgb_to_luma, and detect_faces is timed once after a warm-up call. One JSON line per file:
//   {"file":…,"width":…,"height":…,"ms":…,"faces":[{"x":…,"y":…,"w":…,"h":…},…]}
// with boxes in pixels of the fitted picture and "faces" null when the detector gave no result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/core/json_writer.h"
#include "lumivane/media/face_detector.h"
#include "lumivane/media/image_decode.h"
#include "lumivane/media/image_signals.h"
#include "lumivane/media/preview_records.h"
#include "lumivane/media/resample.h"

namespace {

using nlohmann::ordered_json;
using namespace lumivane;

int usage() {
  std::fputs("usage: faces_bench [--box N] FILE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t box = 1600;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--box") {
    char* end = nullptr;
    const unsigned long value = std::strtoul(argv[2], &end, 10);
    if (*end != '\0' || value < 24 || value > 65535) return usage();
    box = static_cast<std::uint32_t>(value);
    first = 3;
  }
  if (first >= argc) return usage();

  int status = 0;
  for (int i = first; i < argc; ++i) {
    const std::string file = argv[i];
    auto decoded = media::decode_standard_image(file);
    if (!decoded) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(),
                   std::string(media::preview_unavailable_name(decoded.error())).c_str());
      status = 1;
      continue;
    }
    const auto [width, height] = media::fit_in_box(decoded->width, decoded->height, box);
    const media::DecodedImage fitted = media::resize_triangle(*decoded, width, height);
    const std::vector<std::uint8_t> grey = media::rgb_to_luma(fitted.pixels);

    media::detect_faces(grey, width, height);  // warm-up: loads the thread's cascade
    const auto start = std::chrono::steady_clock::now();
    const auto faces = media::detect_faces(grey, width, height);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    ordered_json line = ordered_json::object();
    line["file"] = file;
    line["width"] = width;
    line["height"] = height;
    line["ms"] = ms;
    if (faces) {
      line["faces"] = ordered_json::array();
      for (const auto& face : *faces) {
        line["faces"].push_back(
            ordered_json{{"x", face.x}, {"y", face.y}, {"w", face.width}, {"h", face.height}});
      }
    } else {
      line["faces"] = nullptr;
    }
    std::printf("%s\n", core::write_json(line).c_str());
  }
  return status;
}
