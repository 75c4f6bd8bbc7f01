/*
 * Asks from a worker thread whether the scratchpad has the focus and checks where the window
 * queries run. The fake shell runs posted closures on a loop thread that stands in for the main
 * thread, and each query records whether it arrived there. The tests join the worker before they
 * read the answer and the record, while the second test never starts the loop at all.
 */
#include "controller/scratchpad_focus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/fake_shell.hpp"

namespace brisel::controller {
namespace {

// A shell whose main thread is a thread of the test's own, running the posted closures; each
// window query notes whether it ran there.
class ThreadedShell final : public test::FakeShell {
 public:
  ThreadedShell() {
    windows["scratchpad"].visible = true;
    windows["scratchpad"].focused = true;
  }
  ~ThreadedShell() override { stop_loop(); }

  void start_loop() {
    loop_ = std::jthread([this](const std::stop_token& stop) {
      // Written before started_ is set, so once start_loop has seen the flag, other threads can
      // read the id without a lock.
      main_id_ = std::this_thread::get_id();
      started_.store(true);
      while (!stop.stop_requested()) {
        if (run_posted() == 0) std::this_thread::yield();
      }
    });
    while (!started_.load()) std::this_thread::yield();
  }
  // Also works when the loop was never started: the stop request has no effect and there is
  // nothing to join.
  void stop_loop() {
    loop_.request_stop();
    if (loop_.joinable()) loop_.join();
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_id_; }
  shell::ShellValue<bool> is_visible(std::string_view label) const override {
    note();
    return FakeShell::is_visible(label);
  }
  shell::ShellValue<bool> is_focused(std::string_view label) const override {
    note();
    return FakeShell::is_focused(label);
  }

  std::vector<bool> queried_on_main() const {
    const std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  void note() const {
    const std::lock_guard lock(mutex_);
    queries_.push_back(on_main_thread());
  }

  std::atomic<bool> started_{false};
  std::thread::id main_id_;
  mutable std::mutex mutex_;
  mutable std::vector<bool> queries_;
  // Declared last and so destroyed first, which joins the thread while the mutex and the record
  // still exist.
  std::jthread loop_;
};

TEST(ScratchpadFocused, AsksTheWindowsOnTheMainThreadOnly) {
  ThreadedShell shell;
  shell.start_loop();
  bool answer = false;
  // The check runs on a worker, as on the blocking pool.
  std::thread([&] { answer = scratchpad_focused(shell); }).join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(shell.queried_on_main(), (std::vector<bool>{true, true}));

  shell.windows["scratchpad"].focused = false;
  std::thread([&] { answer = scratchpad_focused(shell); }).join();
  EXPECT_FALSE(answer);
}

TEST(ScratchpadFocused, AStoppedLoopAnswersFalseWithoutTouchingTheWindows) {
  ThreadedShell shell;
  shell.exit(0);  // from now on, posted closures are dropped
  // Starts as true, so the expected false has to come from the call.
  bool answer = true;
  std::thread([&] { answer = scratchpad_focused(shell); }).join();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(shell.queried_on_main().empty());
}

}  // namespace
}  // namespace brisel::controller
