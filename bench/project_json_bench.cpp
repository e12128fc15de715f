// read_project_json throughput on a timeline of about 600 KB (460 clips with page-only colour grades), in
// MB/s; the project list reads one such body per stored project.
#include <string>

#include <benchmark/benchmark.h>

#include "lumivane/media/project_document.h"

namespace {

// Builds one video track of 460 clip objects, each with keyframes, a colour grade and eight hsl
// entries. Commas go only between clips, so the text stays valid JSON.
std::string large_project() {
  std::string clips;
  for (int i = 0; i < 460; ++i) {
    if (i > 0) clips += ',';
    clips += R"({"id":"c)" + std::to_string(i) +
             R"(","kind":"photo","assetId":"7b0c5d1e-0000-4000-8000-000000000001","label":"IMG_0001.JPG",)"
             R"("durationMs":3000,"effect":"cine","transition":{"kind":"fade","durationMs":700},)"
             R"("keyframes":[{"tMs":0,"scale":1,"x":0,"y":0},{"tMs":3000,"scale":1.18,"x":0.15,"y":-0.1}],)"
             R"("grade":{"temp":0.12,"tint":-0.05,"wheels":{"lift":[0.01,0.02,0.03],"gamma":[0,0,0],)"
             R"("gain":[1,1,1]},"curves":{"all":[[0,0],[0.25,0.22],[0.75,0.8],[1,1]],"r":[[0,0],[1,1]],)"
             R"("g":[[0,0],[1,1]],"b":[[0,0],[1,1]]},"hsl":[)";
    // Eight hsl entries, with a comma before every entry but the first.
    for (int k = 0; k < 8; ++k) clips += std::string(k ? "," : "") + R"({"h":0.1,"s":-0.2,"l":0.05})";
    clips += R"(],"lut":null,"note":"ajuste de color guardado por la página para esta foto"}})";
  }
  return R"({"name":"Boda","width":1920,"height":1080,"fps":30,"tracks":[{"id":"main","kind":"video",)"
         R"("name":"Video","muted":false,"clips":[)" +
         clips + "]}]}";
}

void BM_ReadProjectJson(benchmark::State& state) {
  // Built once outside the loop, so only read_project_json is timed.
  const std::string text = large_project();
  for (auto _ : state) {
    auto project = lumivane::media::read_project_json(text);
    // Keeps the parsed project alive so the call cannot be optimised away.
    benchmark::DoNotOptimize(project);
  }
  // Iterations times body size gives the library its byte rate, reported as MB/s.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  // Reports the body's size in bytes next to the timing.
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadProjectJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
