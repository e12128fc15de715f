// What an event costs when the filter drops it compared with one that is written: the dropped INFO event must
// cost a filter check only, without building its (deliberately expensive) fields.
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "lumivane/core/log.h"

namespace {

using lumivane::log::Filter;
using lumivane::log::Settings;

std::string expensive_text(int seed) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += std::to_string(seed * 7919 + i);
  return text;
}

void install_discarding(const char* directives) {
  lumivane::log::install(Settings{*Filter::parse(directives), true,
                                  [](std::string_view line) { benchmark::DoNotOptimize(line.data()); }});
}

void BM_InfoEventFilteredOut(benchmark::State& state) {
  install_discarding("warn,lumivane_catalog=debug,lumivane_desktop_lib::commands=trace");
  int seed = 0;
  for (auto _ : state) {
    LV_LOG_INFO("lumivane_desktop_lib::state", "event", {"payload", expensive_text(++seed)},
                {"ratio", seed * 0.5}, {"count", seed});
  }
  benchmark::DoNotOptimize(seed);
}
BENCHMARK(BM_InfoEventFilteredOut);

void BM_InfoEventWritten(benchmark::State& state) {
  install_discarding("info");
  int seed = 0;
  for (auto _ : state) {
    LV_LOG_INFO("lumivane_desktop_lib::state", "event", {"payload", expensive_text(++seed)},
                {"ratio", seed * 0.5}, {"count", seed});
  }
}
BENCHMARK(BM_InfoEventWritten);

// The written event without its expensive field: the cost of formatting and writing a line alone.
void BM_PlainInfoEventWritten(benchmark::State& state) {
  install_discarding("info");
  int seed = 0;
  for (auto _ : state) {
    LV_LOG_INFO("lumivane_desktop_lib::state", "event", {"count", ++seed});
  }
}
BENCHMARK(BM_PlainInfoEventWritten);

}  // namespace

BENCHMARK_MAIN();
