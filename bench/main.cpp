// brisel_bench's entry point. Two things beyond Google Benchmark's own main:
// - it moves into a network of its own before any thread starts, so that the benchmarks that
//   start the development service on the port the program's build talks to, or the program
//   itself, run beside anything else on the machine that uses that port;
// - a benchmark that could not run (it ended with SkipWithError) fails the run: the run exits
//   with 1 and names each such benchmark with its reason at the end, as does a filter that
//   matches no benchmark.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support_code/private_network.hpp"

namespace {

// Hands every report on to the display reporter, noting the runs that ended with an error.
class FailureNotingReporter final : public benchmark::BenchmarkReporter {
 public:
  explicit FailureNotingReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown)
      : shown_(std::move(shown)) {}

  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) failures_.push_back(run.benchmark_name() + ": " + run.error_message);
    }
    shown_->ReportRuns(runs);
  }

  void Finalize() override { shown_->Finalize(); }

  [[nodiscard]] const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> shown_;
  std::vector<std::string> failures_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before Google Benchmark or any harness starts a thread.
  if (!brisel::test::enter_private_network()) {
    std::cerr << "note: no network of its own; the development service's port is shared\n";
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The default display reporter, as Google Benchmark's own main makes it (--benchmark_format);
  // --benchmark_out still gets its file reporter.
  FailureNotingReporter reporter(
      std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter()));
  const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (matched == 0) {
    std::cerr << "No benchmark matches the filter \"" << benchmark::GetBenchmarkFilter() << "\".\n";
    return 1;
  }
  if (!reporter.failures().empty()) {
    std::cerr << "\nCould not run:\n";
    for (const auto& failure : reporter.failures()) std::cerr << "  " << failure << "\n";
    return 1;
  }
  return 0;
}
