#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#include "runtime/asio.hpp"

namespace brisel::runtime {

// The program's async runtime: one io_context run by a few worker threads for tasks, and a
// thread pool for calls that block (clipboard, synthetic keys, accessibility, library calls).
// Workers never block; blocking work goes through run_blocking.
class Runtime {
 public:
  explicit Runtime(std::size_t worker_threads = 2, std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] asio::any_io_executor executor();
  [[nodiscard]] asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a detached task on the runtime. An exception that escapes it is logged. Nobody waits
  // for it, so it owns what it uses: its parameters are values or shared handles
  // (support::SharedRef), never references to what its spawner keeps. Only this runtime (its
  // executor and blocking pool), the process's services and the main loop's shell, which the
  // runtime's workers never outlive, are reached by reference.
  void spawn(Task<void> task);

  // Stops the workers and joins them; pending tasks are dropped. Called by the destructor.
  void shutdown();

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::jthread> workers_;
};

// Runs a blocking function on the pool and resumes the awaiting task with its result on the
// task's own executor.
// clang-tidy 16 takes it for a coroutine because of the lambda it spawns.
template <class F>
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): not a coroutine
Task<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F function) {
  using Result = std::invoke_result_t<F>;
  // Not a coroutine itself (see Task): the spawned operation is handed back for the caller to
  // await.
  return asio::co_spawn(
      pool.get_executor(),
      [function = std::move(function)]() mutable -> Task<Result> { co_return function(); },
      asio::use_awaitable);
}

// Runs a task on a strand of its own on `executor` and resumes the awaiting task with its result.
// The awaitable operators (`||`, `&&`) run their branches on the executor of the task that awaits
// them, and the branch that ends first cancels the others from its own thread: on a context of
// several threads that cancellation would reach a branch while another thread resumes it. A task
// that races branches runs through this, so that the branches and their cancellation take turns.
template <class T>
Task<T> on_strand(const asio::any_io_executor& executor, Task<T> task) {
  // Not a coroutine itself (see Task).
  return asio::co_spawn(asio::make_strand(executor), std::move(task), asio::use_awaitable);
}

}  // namespace brisel::runtime
