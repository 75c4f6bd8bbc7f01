/*
 * Runs tasks on one io_context shared by the worker threads, keeps a separate pool for blocking
 * calls, and stops and joins both at the end.
 */
#include "runtime/executor.hpp"

#include <exception>
#include <string>

#include "support/log.hpp"

namespace brisel::runtime {

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads)
    : work_(asio::make_work_guard(context_)), blocking_(blocking_threads) {
  workers_.reserve(worker_threads);
  for (std::size_t i = 0; i < worker_threads; ++i) {
    // The guard in work_ keeps run() from returning while no task is pending.
    workers_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

asio::any_io_executor Runtime::executor() { return context_.get_executor(); }

void Runtime::spawn(Task<void> task) {
  asio::co_spawn(context_, std::move(task), [](const std::exception_ptr& error) {
    if (!error) {
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      support::log_line(std::string("task failed: ") + e.what());
    } catch (...) {
      support::log_line("task failed");
    }
  });
}

void Runtime::shutdown() {
  work_.reset();
  // Resetting the guard alone would let run() finish the pending work first; stop() makes it
  // return without that.
  context_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) {
      worker.join();
    }
  }
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace brisel::runtime
