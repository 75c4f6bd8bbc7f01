#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "text/pipeline_ai.hpp"

namespace brisel::test {

// Answers AI calls from a script, each after its delay on the caller's executor. A call
// without a scripted answer fails with a Server error. Cancelling the call abandons it.
class FakeAiService final : public text::AiService {
 public:
  struct Answer {
    text::AiResult result;
    std::chrono::milliseconds delay{0};
  };
  struct Call {
    std::string endpoint;  // "polish" or "command"
    text::AiRequest request;
    std::chrono::milliseconds limit{0};
  };

  void script(text::AiResult result, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    answers_.push_back({std::move(result), delay});
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Runs when a call is made (for example to move a manual clock).
  std::function<void()> on_call;

  runtime::Task<text::AiResult> polish(const text::AiSession& session,
                                       const text::AiRequest& request,
                                       std::chrono::milliseconds limit) override;
  runtime::Task<text::AiResult> command(const text::AiSession& session,
                                        const text::AiRequest& request,
                                        std::chrono::milliseconds limit) override;
  // "timed out", "limit reached", "server said <status>", else "failed: <description>".
  std::string error_message(const backend::BackendError& error) const override;

 private:
  runtime::Task<text::AiResult> answer(std::string endpoint, text::AiRequest request,
                                       std::chrono::milliseconds limit);
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Call> calls_;
};

// A `Server` error with the status and no message.
backend::BackendError server_error(std::uint16_t status);

}  // namespace brisel::test
