#include "fakes/fake_ai_service.hpp"

namespace brisel::test {

namespace asio = runtime::asio;

runtime::Task<pipeline::AiResult> FakeAiService::polish(const pipeline::AiSession&,
                                                        const pipeline::AiRequest& request,
                                                        std::chrono::milliseconds limit) {
  return answer("polish", request, limit);
}

runtime::Task<pipeline::AiResult> FakeAiService::command(const pipeline::AiSession&,
                                                         const pipeline::AiRequest& request,
                                                         std::chrono::milliseconds limit) {
  return answer("command", request, limit);
}

runtime::Task<pipeline::AiResult> FakeAiService::answer(std::string endpoint,
                                                        pipeline::AiRequest request,
                                                        std::chrono::milliseconds limit) {
  Answer next{std::unexpected(server_error(500)), {}};
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(endpoint), std::move(request), limit});
    if (!answers_.empty()) {
      next = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  if (on_call) {
    on_call();
  }
  if (next.delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, next.delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return std::move(next.result);
}

std::string FakeAiService::error_message(const pipeline::BackendError& error) const {
  using Kind = pipeline::BackendError::Kind;
  switch (error.kind) {
    case Kind::Timeout:
      return "timed out";
    case Kind::Limited:
      return "limit reached";
    case Kind::Server:
      return "server said " + std::to_string(error.status.value_or(0));
    default:
      return "failed: " + error.detail;
  }
}

pipeline::BackendError server_error(int status) {
  return pipeline::BackendError{pipeline::BackendError::Kind::Server, status, {}};
}

pipeline::BackendError backend_error(pipeline::BackendError::Kind kind, std::string detail) {
  return pipeline::BackendError{kind, std::nullopt, std::move(detail)};
}

}  // namespace brisel::test
