/*
 * Drives a queue of closures by iterating a private GLib context by hand. Posting only stores a
 * closure; a pass of the loop runs those that were waiting when it began. The tests use the list
 * of what ran, and the reference count of a captured pointer, to tell a closure that ran from one
 * that was destroyed unrun.
 */
#include "shell/gtk/main_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brisel::shell::gtk {
namespace {

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using Context = std::unique_ptr<GMainContext, ContextUnref>;

// Runs passes without blocking until one finds nothing to dispatch, so closures posted by other
// closures are run too.
void spin(GMainContext* context) {
  while (g_main_context_iteration(context, FALSE)) {
  }
}

class MainQueueTest : public testing::Test {
 protected:
  // Declared before the queue, which is built on its bare pointer, so that it is also destroyed
  // after it.
  Context context{g_main_context_new()};
  MainQueue queue{context.get()};
  std::vector<std::string> ran;
};

TEST_F(MainQueueTest, ClosuresRunOnlyInTheLoopInTheOrderOfPosting) {
  queue.post([this] {
    ran.push_back("first");
    queue.post([this] { ran.push_back("posted while running"); });
  });
  queue.post([this] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty()) << "never inline, even on the loop's own thread before it runs";

  // Exactly one pass: spin would go on to the nested closure and hide the boundary between passes.
  g_main_context_iteration(context.get(), FALSE);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}))
      << "a closure posted during a pass waits for the next one";
  spin(context.get());
  EXPECT_EQ(ran.back(), "posted while running");
}

TEST_F(MainQueueTest, APostFromAnotherThreadWakesTheLoop) {
  // The worker only posts. The closure itself runs in the loop on the test's thread, so the list
  // needs no lock.
  std::thread poster([this] { queue.post([this] { ran.push_back("from a worker"); }); });
  while (ran.empty()) g_main_context_iteration(context.get(), TRUE);  // blocks until woken
  poster.join();
  EXPECT_EQ(ran, std::vector<std::string>{"from a worker"});
}

TEST_F(MainQueueTest, ClosingDropsWhatWaitsAndWhatComesWithoutRunningIt) {
  // A closure's captures live as long as the closure: their count shows it is destroyed.
  const auto alive = std::make_shared<int>(0);
  queue.post([this, alive] { ran.push_back("queued"); });
  EXPECT_EQ(alive.use_count(), 2);
  queue.close();
  EXPECT_EQ(alive.use_count(), 1) << "destroyed at once, which releases anyone waiting for it";
  // The copy captured here must be destroyed by the closed queue as well, or the count would stay
  // at 2.
  queue.post([this, alive] { ran.push_back("late"); });
  EXPECT_EQ(alive.use_count(), 1);
  spin(context.get());
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(queue.closed());
}

TEST_F(MainQueueTest, AClosureThatClosesTheQueueEndsThePass) {
  // As Quit does: what was queued in the same pass never runs.
  queue.post([this] {
    ran.push_back("quit");
    // The queue is closed from within its own pass, so it has to cope with its waiting closures
    // vanishing while it is running one.
    queue.close();
  });
  queue.post([this] { ran.push_back("answer a query"); });
  spin(context.get());
  EXPECT_EQ(ran, std::vector<std::string>{"quit"});
}

TEST_F(MainQueueTest, AnExceptionEndsOnlyItsClosure) {
  queue.post([] { throw std::runtime_error("broken window"); });
  // Not derived from std::exception, so a handler for that type alone would let it escape into the
  // loop.
  queue.post([] { throw 42; });
  queue.post([this] { ran.push_back("after"); });
  spin(context.get());
  EXPECT_EQ(ran, std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace brisel::shell::gtk
