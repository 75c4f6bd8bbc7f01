#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "pipeline_ai.hpp"

namespace brisel::test {

// Answers AI calls from a script, each after its delay on the caller's executor. A call
// without a scripted answer fails with a Server error. Cancelling the call abandons it.
class FakeAiService final : public pipeline::AiService {
 public:
  struct Answer {
    pipeline::AiResult result;
    std::chrono::milliseconds delay{0};
  };
  struct Call {
    std::string endpoint;  // "polish" or "command"
    pipeline::AiRequest request;
    std::chrono::milliseconds limit{0};
  };

  void script(pipeline::AiResult result, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    answers_.push_back({std::move(result), delay});
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Runs when a call is made (for example to move a manual clock).
  std::function<void()> on_call;

  runtime::Task<pipeline::AiResult> polish(const pipeline::AiSession& session,
                                           const pipeline::AiRequest& request,
                                           std::chrono::milliseconds limit) override;
  runtime::Task<pipeline::AiResult> command(const pipeline::AiSession& session,
                                            const pipeline::AiRequest& request,
                                            std::chrono::milliseconds limit) override;
  // "timed out", "limit reached", "server said <status>", else "failed: <description>".
  std::string error_message(const backend::BackendError& error) const override;

 private:
  runtime::Task<pipeline::AiResult> answer(std::string endpoint, pipeline::AiRequest request,
                                           std::chrono::milliseconds limit);
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Call> calls_;
};

// A `Server` error with the status and no message.
backend::BackendError server_error(std::uint16_t status);

}  // namespace brisel::test
