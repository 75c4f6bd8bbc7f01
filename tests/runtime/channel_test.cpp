#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/executor.hpp"

namespace brisel::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Channel, SeveralProducersLoseNothingAndKeepOrderPerProducer) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int producers = 8;
  constexpr int per_producer = 5000;
  {
    std::vector<std::jthread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([sender = tx, p] {
        for (int i = 0; i < per_producer; ++i) {
          ASSERT_TRUE(sender.send({p, i}));
        }
      });
    }
  }
  { auto done = std::move(tx); }

  std::map<int, int> next;
  int total = 0;
  while (auto item = rx.receive_for(1s)) {
    EXPECT_EQ(item->second, next[item->first]) << "producer " << item->first;
    next[item->first] = item->second + 1;
    ++total;
  }
  EXPECT_EQ(total, producers * per_producer);
  EXPECT_TRUE(rx.is_closed());
}

// The receiving end goes when it is destroyed, and when another channel's is moved onto it.
TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  const std::vector<std::pair<const char*, void (*)(Receiver<int>&)>> goes = {
      {"destroyed", [](Receiver<int>& rx) { auto gone = std::move(rx); }},
      {"replaced", [](Receiver<int>& rx) { rx = make_channel<int>().second; }},
  };
  for (const auto& [how, go] : goes) {
    SCOPED_TRACE(how);
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    go(rx);
    EXPECT_FALSE(tx.send(2));
    EXPECT_TRUE(tx.is_closed());
  }
}

// The last sender's drop releases the channel's state: its lock must be released before the
// state goes (a sanitizer build sees the unlock of freed memory otherwise). Both orders of the
// two ends' drops, and a sender copied to another thread that is dropped there last.
TEST(Channel, TheLastEndToGoFreesTheStateAfterUnlockingIt) {
  {
    auto [tx, rx] = make_channel<int>();
    { auto gone = std::move(rx); }
    { auto last = std::move(tx); }
  }
  {
    auto [tx, rx] = make_channel<int>();
    { auto gone = std::move(tx); }
    { auto last = std::move(rx); }
  }
  {
    auto [tx, rx] = make_channel<std::string>();
    std::promise<void> ends_dropped;
    std::jthread other([copy = std::optional(tx), dropped = ends_dropped.get_future()]() mutable {
      dropped.wait();
      EXPECT_FALSE(copy->send("after the receiver went"));
      copy.reset();
    });
    { auto gone = std::move(rx); }
    { auto first = std::move(tx); }
    ends_dropped.set_value();
  }
}

Task<void> receive_until_closed(Receiver<int> in) {
  for (;;) {
    const auto next = co_await in.receive();
    if (!next) co_return;
  }
}

Task<void> hold_until_the_end(Sender<int> out) {
  asio::steady_timer never(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
  (void)out.send(0);
}

// A runtime that ends destroys the tasks that still wait: here the one that holds a channel's
// last sender, while another waits on a strand to receive from it. The strand, already shut
// down, destroys the wake-up it is handed there and then, and with it the receiving task and
// its end of the channel: the sender must not hold the channel's lock meanwhile, or the end of
// the program waits for itself.
TEST(Channel, TheLastSenderDroppedAsTheRuntimeEndsLetsAWaitingReceiverGo) {
  std::promise<void> ended;
  auto end = ended.get_future();
  std::thread([done = std::move(ended)]() mutable {
    {
      asio::io_context context;
      auto [tx, rx] = make_channel<int>();
      asio::co_spawn(asio::make_strand(context), receive_until_closed(std::move(rx)),
                     asio::detached);
      asio::co_spawn(context, hold_until_the_end(std::move(tx)), asio::detached);
      context.poll();
    }
    done.set_value();
  }).detach();
  ASSERT_EQ(end.wait_for(60s), std::future_status::ready)
      << "the end of the runtime waits for the channel's lock, which it holds itself";
}

Task<void> receive_one(Receiver<int>& in) { (void)co_await in.receive(); }

Task<void> receive_owning(Receiver<int> in, std::unique_ptr<asio::io_context> /*owned*/) {
  (void)co_await in.receive();
}

// As above, with a runtime of its own in the receiving task, one where the channel's receives
// waited before. The wake-up that the last sender's drop hands to the shut-down strand destroys
// the task, and with it that runtime, whose end must not wait for the very wake-up that is
// destroying it.
TEST(Channel, ARuntimeEndedByTheWakeUpThatDestroysItsOwnerDoesNotWaitForIt) {
  std::promise<void> ended;
  auto end = ended.get_future();
  std::thread([done = std::move(ended)]() mutable {
    {
      auto [tx, rx] = make_channel<int>();
      auto owned = std::make_unique<asio::io_context>();
      asio::co_spawn(*owned, receive_one(rx), asio::detached);
      owned->poll();
      ASSERT_TRUE(tx.send(0));
      owned->restart();
      owned->poll();

      auto [other_tx, other_rx] = make_channel<int>();
      asio::io_context context;
      // The context's own list of channels comes before its strands, and ends after them.
      asio::co_spawn(context, receive_one(other_rx), asio::detached);
      context.poll();
      const auto strand = asio::make_strand(context);
      asio::co_spawn(strand, receive_owning(std::move(rx), std::move(owned)), asio::detached);
      context.restart();
      context.poll();
      asio::post(strand, [last = std::move(tx)] {});
    }
    done.set_value();
  }).detach();
  ASSERT_EQ(end.wait_for(60s), std::future_status::ready)
      << "the end of the runtime waits for a wake-up its own thread is handing over";
}

Task<void> receive_keeping(Receiver<int> in, std::unique_ptr<Sender<int>> /*kept*/) {
  (void)co_await in.receive();
}

// Sends one value when it is destroyed (a session's cancel signal raised by its teardown).
struct SendsOne {
  void operator()(const Sender<int>* out) const { (void)out->send(1); }
};

// A send whose wake-up the shut-down strand destroys there and then, and with it the receiving
// task that owns both that very sender and the receiver: the send's wake-up is let go after the
// channel's last owner went, and must not touch the channel then.
TEST(Channel, ASendWhoseWakeUpDestroysTheSenderItselfOutlivesNothing) {
  auto [tx, rx] = make_channel<int>();
  auto sender = std::make_unique<Sender<int>>(std::move(tx));
  const Sender<int>* const sending = sender.get();
  asio::io_context context;
  // The context's list of channels comes before its strands, and ends after them: the receive
  // still waits when the strand ends.
  (void)asio::use_service<detail::WaitingReceives>(static_cast<asio::execution_context&>(context));
  const auto strand = asio::make_strand(context);
  asio::co_spawn(strand, receive_keeping(std::move(rx), std::move(sender)), asio::detached);
  context.poll();
  asio::post(strand, [send_at_end = std::unique_ptr<const Sender<int>, SendsOne>(sending)] {});
}

// Counts the receiving tasks that are still there.
Task<void> receive_counted(Receiver<int> in, std::shared_ptr<std::atomic<int>> alive) {
  ++*alive;
  const std::shared_ptr<void> counted(nullptr, [alive](void*) { --*alive; });
  while (co_await in.receive()) {
  }
}

// A receive left waiting when its runtime is destroyed (a sender kept by what outlives the
// runtime: the shell, the program's own channel) goes with the runtime, on a strand or on the
// context itself: a later send or the last sender's drop has no executor to hand it to, and
// finds the receiving end gone.
TEST(Channel, AReceiveWaitingWhenItsRuntimeIsDestroyedGoesWithIt) {
  enum class Then { send, drop_the_last_sender };
  for (const bool on_strand : {true, false}) {
    for (const Then then : {Then::send, Then::drop_the_last_sender}) {
      SCOPED_TRACE(std::string(on_strand ? "on a strand, " : "on the context, ") +
                   (then == Then::send ? "then a send" : "then the last sender's drop"));
      auto alive = std::make_shared<std::atomic<int>>(0);
      auto [tx, rx] = make_channel<int>();
      {
        asio::io_context context;
        const auto executor = on_strand ? asio::any_io_executor(asio::make_strand(context))
                                        : asio::any_io_executor(context.get_executor());
        asio::co_spawn(executor, receive_counted(std::move(rx), alive), asio::detached);
        context.poll();
        ASSERT_EQ(alive->load(), 1);
      }
      EXPECT_EQ(alive->load(), 0) << "the receiving task outlived its runtime";
      if (then == Then::send) {
        EXPECT_FALSE(tx.send(1));
        EXPECT_TRUE(tx.is_closed());
      }
      { auto last = std::move(tx); }
    }
  }
}

// The receives of one channel go back and forth between two runtimes: each runtime is told of the
// channel once, however often its receives come back, and the end of the runtime they left
// spares the receive that waits on the other.
TEST(Channel, AReceiveMovedBetweenRuntimesIsToldOfOnceAndOnlyItsOwnRuntimeTakesIt) {
  const auto run = [](asio::io_context& context) {
    context.restart();
    context.poll();
  };
  auto [tx, rx] = make_channel<int>();
  auto left = std::make_unique<asio::io_context>();
  asio::io_context taken;
  for (int i = 0; i < 100; ++i) {
    auto& context = i % 2 == 0 ? *left : taken;
    asio::co_spawn(context, receive_one(rx), asio::detached);
    run(context);
    ASSERT_TRUE(tx.send(i));
    run(context);
  }
  for (asio::execution_context* context : {left.get(), &taken}) {
    EXPECT_EQ(asio::use_service<detail::WaitingReceives>(*context).watched(), 1U);
  }

  auto alive = std::make_shared<std::atomic<int>>(0);
  asio::co_spawn(taken, receive_counted(std::move(rx), alive), asio::detached);
  run(taken);
  left.reset();
  EXPECT_EQ(alive->load(), 1) << "the end of a runtime took a receive waiting on another";
  EXPECT_TRUE(tx.send(1));
}

TEST(Channel, AwaitedReceiveGetsValuesThenTheEnd) {
  Runtime runtime(1, 1);
  auto [tx, rx] = make_channel<int>();
  std::promise<std::vector<int>> seen;
  auto received = seen.get_future();
  runtime.spawn([](Receiver<int> in, std::promise<std::vector<int>> out) -> Task<void> {
    std::vector<int> values;
    while (auto value = co_await in.receive()) {
      values.push_back(*value);
    }
    out.set_value(values);
  }(std::move(rx), std::move(seen)));

  std::this_thread::sleep_for(10ms);  // let the task wait first
  tx.send(1);
  tx.send(2);
  { auto done = std::move(tx); }
  ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(received.get(), (std::vector<int>{1, 2}));
}

TEST(Channel, CancelledReceiveLosesNoValue) {
  using namespace asio::experimental::awaitable_operators;
  Runtime runtime(1, 1);
  auto [tx, rx] = make_channel<int>();
  std::promise<std::size_t> race_won_by;
  auto raced = race_won_by.get_future();
  std::promise<std::optional<int>> after_cancel;
  auto result = after_cancel.get_future();
  runtime.spawn([](Receiver<int> in, std::promise<std::size_t> won_by,
                   std::promise<std::optional<int>> out) -> Task<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, 1ms);
    // Nothing is sent until the race is over: the timer wins, and the cancelled receive must not
    // swallow the value sent after it.
    auto first = co_await (in.receive() || timer.async_wait(asio::use_awaitable));
    won_by.set_value(first.index());
    out.set_value(co_await in.receive());
  }(std::move(rx), std::move(race_won_by), std::move(after_cancel)));
  ASSERT_EQ(raced.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(raced.get(), 1U);
  tx.send(7);
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::optional<int>(7));
}

}  // namespace
}  // namespace brisel::runtime
