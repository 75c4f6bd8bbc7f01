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

inline void run_task(runtime::Task<void> task) {
  runtime::asio::io_context context;
  std::exception_ptr failure;
  runtime::asio::co_spawn(context, std::move(task),
                          [&](std::exception_ptr error) { failure = error; });
  context.run();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace brisel::test
