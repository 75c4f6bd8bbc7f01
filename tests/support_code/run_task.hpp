#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "runtime/asio.hpp"

namespace brisel::test {

// Runs one task to its end on a fresh io_context on this thread and returns its result.
template <class T>
T run_task(runtime::Task<T> task) {
  runtime::asio::io_context context;
  std::optional<T> result;
  std::exception_ptr failure;
  runtime::asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
    failure = error;
    if (!error) {
      result.emplace(std::move(value));
    }
  });
  context.run();
  if (failure) {
    std::rethrow_exception(failure);
  }
  return std::move(*result);
}

// Runs one task to its end on `context`, on this thread. A context that outlives the threads
// that post into it (a blocking pool that goes on after it answered the task) is not destroyed
// while one of them is still inside its post.
inline void run_task(runtime::asio::io_context& context, runtime::Task<void> task) {
  std::exception_ptr failure;
  runtime::asio::co_spawn(context, std::move(task),
                          [&](std::exception_ptr error) { failure = error; });
  context.restart();
  context.run();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

inline void run_task(runtime::Task<void> task) {
  runtime::asio::io_context context;
  run_task(context, std::move(task));
}

}  // namespace brisel::test
