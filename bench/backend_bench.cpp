// A dictation grant and its usage report against the development service on loopback, through
// the service client (libcurl on its own thread, results back on an io_context).
#include <benchmark/benchmark.h>

#include <memory>

#include "backend/client.hpp"
#include "backend/dictation.hpp"
#include "failure.hpp"
#include "support_code/devservice_process.hpp"

namespace {

using namespace brisel;

void grant_and_usage_report(benchmark::State& state) {
  const test::DevService service;
  const std::string base_url = service.base_url();
  const std::string token = service.issue_token();
  auto created = backend::HttpClient::create(backend::backend_client_settings());
  // The client is made once, before the loop, so its setup stays out of the timings and all
  // iterations of a run share it.
  if (!created) {
    state.SkipWithError(("no service client: " + created.error()).c_str());
    return;
  }
  auto client = std::move(*created);
  runtime::asio::io_context context;
  for (auto _ : state) {
    bool ok = false;
    std::string failure;
    // This lambda is a coroutine that reaches its variables through the closure, so the closure
    // must outlive each suspension. It does, because the run call below returns within the same
    // iteration, once the coroutine has ended.
    auto round_trip = [&]() -> runtime::Task<void> {
      auto granting = backend::send_grant_request(*client, base_url, token);
      auto grant = co_await std::move(granting);
      if (!grant) {
        failure = backend::backend_error_message(grant.error());
        co_return;
      }
      backend::AiSession session{base_url, token, grant->sessionId};
      auto reporting = backend::send_usage_report(*client, std::move(session),
                                                  0.0);  // charges nothing: the credit lasts
      auto report = co_await std::move(reporting);
      ok = report.has_value();
      if (!report) {
        failure = backend::backend_error_message(report.error());
      }
    };
    runtime::asio::co_spawn(context, round_trip(), runtime::asio::detached);
    // A finished run leaves the context stopped. Without the restart, the second iteration's run
    // would return at once, the coroutine would not advance and ok would stay false.
    context.restart();
    context.run();
    if (!ok) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
}

void BM_GrantAndUsageReport(benchmark::State& state) {
  bench::run_or_fail(state, [&] { grant_and_usage_report(state); });
}
// Each repetition calls the function again, with a service, token and client of its own, and the
// report adds aggregates such as the median over the five.
BENCHMARK(BM_GrantAndUsageReport)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
