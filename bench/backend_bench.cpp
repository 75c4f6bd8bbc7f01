// A dictation grant and its usage report against the development service on loopback, through
// the shared client's machinery (libcurl on its own thread, results back on an io_context).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backend/client.hpp"
#include "backend/dictation.hpp"
#include "support/json.hpp"

namespace {

using namespace brisel;

// The development service beside this benchmark in the build tree, on a free port.
class DevServiceProcess {
 public:
  DevServiceProcess() {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    const auto program = exe.parent_path().parent_path() / "tools/devservice/brisel-devservice";
    int out[2];
    if (!std::filesystem::exists(program) || ::pipe(out) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(program.c_str(), program.c_str(), "--port", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
      line += c;
    }
    ::close(out[0]);
    constexpr std::string_view prefix = "listening 127.0.0.1:";
    if (line.starts_with(prefix)) {
      base_url_ = "http://127.0.0.1:" + line.substr(prefix.size());
    }
  }
  ~DevServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] const std::optional<std::string>& base_url() const { return base_url_; }

  std::string issue_token() const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    std::string body;
    const std::string url = *base_url_ + "/__control";
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, R"({"action":"issueToken"})");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION,
                     +[](char* data, std::size_t size, std::size_t count, void* user) {
                       static_cast<std::string*>(user)->append(data, size * count);
                       return size * count;
                     });
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_perform(easy.get());
    return support::parse_json(body).value()["accessToken"].get<std::string>();
  }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> base_url_;
};

void BM_GrantAndUsageReport(benchmark::State& state) {
  DevServiceProcess service;
  if (!service.base_url()) {
    state.SkipWithError("the development service is not built");
    return;
  }
  const std::string token = service.issue_token();
  auto client = backend::HttpClient::create(backend::backend_client_settings()).value();
  runtime::asio::io_context context;
  for (auto _ : state) {
    bool ok = false;
    auto round_trip = [&]() -> runtime::Task<void> {
      auto granting = backend::send_grant_request(*client, *service.base_url(), token);
      auto grant = co_await std::move(granting);
      if (!grant) {
        co_return;
      }
      backend::AiSession session{*service.base_url(), token, grant->sessionId};
      auto reporting = backend::send_usage_report(*client, std::move(session), 1.5);
      auto report = co_await std::move(reporting);
      ok = report.has_value();
    };
    runtime::asio::co_spawn(context, round_trip(), runtime::asio::detached);
    context.restart();
    context.run();
    if (!ok) {
      state.SkipWithError("a request failed");
      return;
    }
  }
}
BENCHMARK(BM_GrantAndUsageReport)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

}  // namespace
