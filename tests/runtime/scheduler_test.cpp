/*
 * Checks delayed and blocking work, first on a clock moved by hand and then on a real runtime. The
 * manual tests post closures that send into a channel, advance the scheduler, and read the channel
 * back on the same thread, so order and due times are exact. The runtime tests wait on a future
 * with a timeout instead.
 */
#include "runtime/scheduler.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/executor.hpp"

namespace brisel::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, DeliversDelayedMessagesInDueOrderWithoutSleeping) {
  ManualClock clock;
  ManualScheduler scheduler(clock);
  auto [tx, rx] = make_channel<std::string>();
  const auto start = clock.monotonic_now();

  scheduler.post_after(130ms, [&tx] { tx.send("hold-threshold"); });
  scheduler.post_after(25'000ms, [&tx] { tx.send("transcription-timeout"); });
  scheduler.post_after(130ms, [&tx] { tx.send("second-at-130"); });
  // Due at 50 ms, and its follow-up 80 ms later, at 130 ms. The delay must count from the 50 ms
  // mark, not from the 129 ms target of the running advance, or the follow-up would slip to 209
  // ms.
  scheduler.post_after(50ms, [&, &sched = scheduler] {
    tx.send("level");
    // Work posted while running falls due within the same advance.
    sched.post_after(80ms, [&tx] { tx.send("level-again"); });
  });

  scheduler.advance(129ms);
  EXPECT_EQ(rx.try_receive(), "level");
  EXPECT_EQ(rx.try_receive(), std::nullopt);

  scheduler.advance(1ms);
  EXPECT_EQ(rx.try_receive(), "hold-threshold");
  EXPECT_EQ(rx.try_receive(), "second-at-130");
  // Three messages share the 130 ms mark; ties go in posting order, so the one posted during the
  // run comes last.
  EXPECT_EQ(rx.try_receive(), "level-again");
  EXPECT_EQ(clock.monotonic_now() - start, 130ms);
  EXPECT_EQ(scheduler.pending(), 1u);

  scheduler.advance(30s);
  EXPECT_EQ(rx.try_receive(), "transcription-timeout");
  // The clock ends at the full target, not at the 25 s due time of the last message.
  EXPECT_EQ(clock.monotonic_now() - start, 130ms + 30s);
}

TEST(ManualClock, WallAndMonotonicMoveTogether) {
  ManualClock clock(1000);
  const auto before = clock.monotonic_now();
  clock.advance(250ms);
  EXPECT_EQ(clock.wall_millis(), 1250);
  EXPECT_EQ(clock.monotonic_now() - before, 250ms);
}

TEST(AsioScheduler, RunsWorkAfterTheDelay) {
  Runtime runtime(1, 1);
  AsioScheduler scheduler(runtime.executor());
  std::promise<void> ran;
  const auto start = std::chrono::steady_clock::now();
  scheduler.post_after(20ms, [&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(Runtime, RunBlockingReturnsToTheTask) {
  Runtime runtime(1, 2);
  std::promise<int> result;
  auto future = result.get_future();
  // The runtime and the promise are parameters, not captures: the closure dies with this
  // statement, while a coroutine's parameters live in its frame.
  runtime.spawn([](Runtime& rt, std::promise<int> out) -> Task<void> {
    const int value = co_await run_blocking(rt.blocking_pool(), [] { return 41 + 1; });
    out.set_value(value);
  }(runtime, std::move(result)));
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get(), 42);
}

}  // namespace
}  // namespace brisel::runtime
