/*
 * Tests how worker threads hand work to the main loop and wait for its answer, using a fake shell
 * whose posted closures run only when the test calls for them. A waiting worker is released either
 * by its closure running or by the shell's exit. The bridge is built on the same calls, so its
 * queries give up in the same way, while its changes are posted without waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "fakes/fake_shell.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_events.hpp"

namespace brisel::shell {
namespace {

TEST(RunOnMain, AWorkerGetsItsAnswerWhenTheMainLoopRunsIt) {
  test::FakeShell shell;
  // Makes the shell treat callers as being off the main thread, so the call posts and waits
  // instead of running inline.
  shell.main_thread = false;
  std::optional<int> answer;
  std::thread worker([&] { answer = shell.run_on_main_for([] { return 7; }); });
  while (shell.run_posted() == 0) std::this_thread::yield();
  // The join comes before the answer is read, since the worker writes it without a lock.
  worker.join();
  EXPECT_EQ(answer, 7);
}

TEST(RunOnMain, AWaitGivesUpWhenTheLoopStops) {
  test::FakeShell shell;
  shell.main_thread = false;
  // Starts as -1, so finding no value at the end proves that the call returned and assigned it.
  std::optional<int> answer = -1;
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    answer = shell.run_on_main_for([] { return 7; });
    returned = true;
  });
  while (shell.posted_count() == 0) std::this_thread::yield();
  // The closure is known to be queued by now and nothing has run it, so the worker cannot have its
  // answer yet.
  EXPECT_FALSE(returned) << "waiting for the main loop";
  shell.exit(0);  // Quit: the queued query is dropped, not answered
  worker.join();
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_FALSE(shell.run_on_main([] {})) << "a wait after the stop ends at once";
}

TEST(ShellBridge, QueriesAnswerNothingOnceTheLoopHasStopped) {
  test::FakeShell shell;
  shell.windows["main"].focused = true;
  ShellBridge bridge(shell);
  // On the main thread the answers are the shell's own ...
  EXPECT_TRUE(bridge.window_focused("main"));
  EXPECT_TRUE(bridge.outer_position("briselbar"));
  EXPECT_TRUE(bridge.cursor_position());

  // ... from a worker after Quit, every query answers none (false) instead of waiting.
  shell.main_thread = false;
  shell.exit(0);
  EXPECT_FALSE(bridge.window_focused("main"));
  EXPECT_EQ(bridge.outer_position("briselbar"), std::nullopt);
  EXPECT_EQ(bridge.outer_size("briselbar"), std::nullopt);
  EXPECT_EQ(bridge.current_monitor("briselbar"), std::nullopt);
  EXPECT_EQ(bridge.monitor_at({10, 10}), std::nullopt);
  EXPECT_EQ(bridge.primary_monitor(), std::nullopt);
  EXPECT_EQ(bridge.cursor_position(), std::nullopt);
}

TEST(ShellBridge, ChangesPostedByABridgeMadeForOneCallStillReachTheShell) {
  test::FakeShell shell;
  {
    ShellBridge windows(shell);  // as a second launch or the tray's "Open" make one
    // The bridge is gone when these changes run, so the posted closures may refer to the shell but
    // not to the bridge.
    state::show_main_window(windows);
  }
  EXPECT_FALSE(shell.windows["main"].visible) << "posted, not run inline";
  // Showing the main window takes four posted changes; a step added to or removed from it changes
  // this number.
  EXPECT_EQ(shell.run_posted(), 4u);
  EXPECT_TRUE(shell.windows["main"].visible);
  EXPECT_TRUE(shell.windows["main"].focused);
}

}  // namespace
}  // namespace brisel::shell
