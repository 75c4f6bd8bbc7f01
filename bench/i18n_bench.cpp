#include <benchmark/benchmark.h>

#include "state/i18n.hpp"

namespace {

// One lookup as the core does it for every user-facing text.
void BM_TranslateLookup(benchmark::State& state) {
  brisel::state::set_current_ui_language("de");
  for (auto _ : state) {
    benchmark::DoNotOptimize(brisel::state::t("error.micTimeout"));
  }
}
BENCHMARK(BM_TranslateLookup);

void BM_TranslateArgs(benchmark::State& state) {
  brisel::state::set_current_ui_language("en");
  for (auto _ : state) {
    benchmark::DoNotOptimize(brisel::state::t_args(
        "error.save", {{"file", "/home/u/settings.json"}, {"error", "denied"}}));
  }
}
BENCHMARK(BM_TranslateArgs);

}  // namespace
