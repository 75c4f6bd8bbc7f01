// A dictation grant and its usage report against the development service on loopback, through
// the service client (libcurl on its own thread, results back on an io_context).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "backend/client.hpp"
#include "backend/dictation.hpp"
#include "support_code/devservice_process.hpp"

namespace {

using namespace brisel;

void BM_GrantAndUsageReport(benchmark::State& state) {
  std::optional<test::DevService> service;
  try {
    service.emplace();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const std::string base_url = service->base_url();
  const std::string token = service->issue_token();
  auto client = backend::HttpClient::create(backend::backend_client_settings()).value();
  runtime::asio::io_context context;
  for (auto _ : state) {
    bool ok = false;
    std::string failure;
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
    context.restart();
    context.run();
    if (!ok) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
}
BENCHMARK(BM_GrantAndUsageReport)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

}  // namespace
