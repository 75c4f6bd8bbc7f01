#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brisel::bench {

// Puts the median and the worst of latencies (milliseconds) measured over the runs of a
// benchmark into its counters, where the report shows them beside the mean time.
inline void report_figures(benchmark::State& state, const std::string& name,
                           std::vector<double> figures) {
  if (figures.empty()) {
    return;
  }
  std::ranges::sort(figures);
  state.counters[name + "_median_ms"] = figures[figures.size() / 2];
  state.counters[name + "_worst_ms"] = figures.back();
}

}  // namespace brisel::bench
