/*
 * Answers AI calls from a queue filled beforehand, with no network. Both endpoints share one
 * coroutine, which records the call, takes the front answer, runs the hook, then waits out that
 * answer's delay. Calls are therefore logged in the order they begin, even if a later one finishes
 * first.
 */
#include "fakes/fake_ai_service.hpp"

namespace brisel::test {

namespace asio = runtime::asio;

runtime::Task<text::AiResult> FakeAiService::polish(const text::AiSession&,
                                                    const text::AiRequest& request,
                                                    std::chrono::milliseconds limit) {
  return answer("polish", request, limit);
}

runtime::Task<text::AiResult> FakeAiService::command(const text::AiSession&,
                                                     const text::AiRequest& request,
                                                     std::chrono::milliseconds limit) {
  return answer("command", request, limit);
}

// The endpoint and request are taken by value, so the coroutine keeps its own copies across the
// wait.
runtime::Task<text::AiResult> FakeAiService::answer(std::string endpoint, text::AiRequest request,
                                                    std::chrono::milliseconds limit) {
  // Stands when the queue is empty: with one answer queued, a second call gets status 500.
  Answer next{std::unexpected(server_error(500)), {}};
  {
    // The lock ends with this block, so it is held neither during the hook nor across the
    // suspension.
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
  // The limit is only recorded: a 50 ms delay under a 10 ms limit still returns the queued result.
  if (next.delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, next.delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return std::move(next.result);
}

std::string FakeAiService::error_message(const backend::BackendError& error) const {
  if (std::holds_alternative<backend::Timeout>(error)) {
    return "timed out";
  }
  if (std::holds_alternative<backend::Limited>(error)) {
    return "limit reached";
  }
  if (const auto* server = std::get_if<backend::Server>(&error)) {
    return "server said " + std::to_string(server->status);
  }
  if (const auto* network = std::get_if<backend::Network>(&error)) {
    return "failed: " + network->description;
  }
  return "failed: ";
}

backend::BackendError server_error(std::uint16_t status) {
  return backend::Server{.message = {}, .status = status};
}

}  // namespace brisel::test
