#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/asio.hpp"
#include "shell/shell.hpp"

namespace brisel::shell {

namespace detail {

// Completes an awaiting task exactly once, on the task's own executor: with the result when
// the main thread ran the call, with none when the call was destroyed unrun (the loop stopped).
template <class R>
class MainCallCompletion {
 public:
  using Handler = runtime::asio::any_completion_handler<void(std::optional<R>)>;

  MainCallCompletion(runtime::asio::any_io_executor executor, Handler handler)
      : executor_(std::move(executor)), handler_(std::move(handler)) {}
  ~MainCallCompletion() {
    try {
      complete(std::nullopt);
    } catch (...) {
      // Posting failed (out of memory): the task is dropped with its handler, unresumed.
    }
  }
  MainCallCompletion(const MainCallCompletion&) = delete;
  MainCallCompletion& operator=(const MainCallCompletion&) = delete;

  void complete(std::optional<R> result) {
    if (!handler_) return;
    runtime::asio::post(executor_,
                        [handler = std::move(*handler_), result = std::move(result)]() mutable {
                          std::move(handler)(std::move(result));
                        });
    handler_.reset();
  }

 private:
  runtime::asio::any_io_executor executor_;
  std::optional<Handler> handler_;
};

}  // namespace detail

// Runs `function` on the main thread for a task without blocking the task's worker: the call is
// posted to the main loop, and the task resumes on its own executor once the answer is posted
// back. None when the loop stopped before the call ran. Not a coroutine itself (see Task): the
// function travels inside the posted closure, never as a coroutine temporary.
template <class F>
runtime::Task<std::optional<std::invoke_result_t<F>>> call_on_main(Shell& shell, F function) {
  using Result = std::invoke_result_t<F>;
  using Completion = detail::MainCallCompletion<Result>;
  return runtime::asio::async_initiate<decltype(runtime::asio::use_awaitable),
                                       void(std::optional<Result>)>(
      [&shell, function = std::move(function)](auto handler) mutable {
        // The task's executor, read while the handler still has its own type.
        runtime::asio::any_io_executor executor = runtime::asio::get_associated_executor(handler);
        auto completion = std::make_shared<Completion>(
            std::move(executor), typename Completion::Handler(std::move(handler)));
        shell.post_to_main([completion, function = std::move(function)]() mutable {
          completion->complete(function());
        });
      },
      runtime::asio::use_awaitable);
}

}  // namespace brisel::shell
