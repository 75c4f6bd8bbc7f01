/*
 * Runs delayed closures through a private GLib context that the test iterates itself, so nothing
 * runs until a test asks for it. Closures append to a shared list, whose order and length show
 * what ran. The tests cover posting from another thread, stopping with work still waiting, and a
 * closure that throws.
 */
#include "shell/gtk/main_loop_scheduler.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brisel::shell::gtk {
namespace {

using namespace std::chrono_literals;

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

class MainLoopSchedulerTest : public testing::Test {
 protected:
  // Runs the loop until `count` closures have run.
  void run_until(std::size_t count) {
    while (ran.size() < count) g_main_context_iteration(context.get(), TRUE);
  }

  // The scheduler gets a bare pointer to the context. Members are destroyed in reverse order, so
  // the context must stay declared before it.
  std::unique_ptr<GMainContext, ContextUnref> context{g_main_context_new()};
  MainLoopScheduler scheduler{context.get()};
  std::vector<std::string> ran;
  std::thread::id loop_thread = std::this_thread::get_id();
};

TEST_F(MainLoopSchedulerTest, WorkRunsOnTheLoopsThreadInTheOrderOfItsDelays) {
  scheduler.post_after(40ms, [this] { ran.push_back("later"); });
  std::thread worker([this] {
    // Posted second but due first: 5 ms against 40 ms, so the order of the results follows the
    // delays and not the posting.
    scheduler.post_after(5ms, [this] {
      ran.push_back(std::this_thread::get_id() == loop_thread ? "sooner, on the loop"
                                                              : "elsewhere");
    });
  });
  worker.join();
  EXPECT_TRUE(ran.empty());
  run_until(2);
  EXPECT_EQ(ran, (std::vector<std::string>{"sooner, on the loop", "later"}));
}

TEST_F(MainLoopSchedulerTest, StoppingDropsWaitingWorkAndRefusesNewWork) {
  // The count tells whether a closure still exists: 1 for the test's own pointer, 2 while a
  // waiting closure holds a copy.
  auto alive = std::make_shared<int>(0);
  scheduler.post_after(1ms, [this, alive] { ran.push_back("dropped"); });
  EXPECT_EQ(alive.use_count(), 2);
  scheduler.stop();
  EXPECT_EQ(alive.use_count(), 1) << "the closure is gone, not merely skipped";
  scheduler.post_after(0ms, [this, alive] { ran.push_back("refused"); });
  EXPECT_EQ(alive.use_count(), 1);
  // Outlasts the 1 ms delay, so a timer that had survived the stop would be due and would run in
  // the iterations below.
  std::this_thread::sleep_for(5ms);
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(MainLoopSchedulerTest, AnExceptionEndsOnlyItsWork) {
  scheduler.post_after(0ms, [] { throw std::runtime_error("bar gone"); });
  scheduler.post_after(1ms, [this] { ran.push_back("next"); });
  run_until(1);
  EXPECT_EQ(ran, std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace brisel::shell::gtk
