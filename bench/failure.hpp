#pragma once

#include <benchmark/benchmark.h>

#include <exception>
#include <utility>

namespace brisel::bench {

// Runs a benchmark's work. What it throws (a harness or server that could not start, a service
// that stopped answering) ends this benchmark with the reason, as SkipWithError does, rather
// than the whole run; bench/main.cpp then fails the run.
template <class Work>
void run_or_fail(benchmark::State& state, Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// A benchmark's desktop, or none with the benchmark skipped when it did not start (its `error`
// says why).
template <class Desk>
Desk* started_or_skipped(benchmark::State& state, Desk& desk) {
  if (!desk.error.empty()) {
    state.SkipWithError(desk.error.c_str());
    return nullptr;
  }
  return &desk;
}

}  // namespace brisel::bench
