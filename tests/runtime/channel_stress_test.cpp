// Channels under many threads at once: senders on plain threads, receives on strands and on a
// context of several threads, receives raced with timers, and runtimes that end while tasks wait.
// Run them under the `tsan` preset too: its reports of the channel's lock are what they look for.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/channel.hpp"

namespace brisel::runtime {
namespace {

using namespace std::chrono_literals;

constexpr int kWorkers = 3;

// One value of a producer: which producer, and its place in that producer's order.
struct Numbered {
  int producer;
  int index;
};

// A context run by a few threads until it is stopped; joined on destruction.
class RunningContext {
 public:
  RunningContext() {
    for (int i = 0; i < kWorkers; ++i) {
      workers_.emplace_back([this] { context_.run(); });
    }
  }
  RunningContext(const RunningContext&) = delete;
  RunningContext& operator=(const RunningContext&) = delete;
  ~RunningContext() { stop(); }

  asio::io_context& context() { return context_; }

  void stop() {
    work_.reset();
    context_.stop();
    workers_.clear();
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ =
      asio::make_work_guard(context_);
  std::vector<std::jthread> workers_;
};

// What a receiving task saw: how many values, and how many came before one of their producer's
// that they follow (out of order, or twice).
struct Tally {
  std::map<int, int> next;
  int total = 0;
  int out_of_order = 0;

  void add(const Numbered& value) {
    if (value.index < next[value.producer]) ++out_of_order;
    next[value.producer] = value.index + 1;
    ++total;
  }
};

void produce(const Sender<Numbered>& sender, int producer, int count) {
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(sender.send({producer, i}));
  }
}

// Receives raced with timers that often win, on a strand as the program's races are
// (runtime::on_strand), while three threads send: no value comes twice or out of its producer's
// order, and the receiving task sees the end. Values may be missing: one that reaches the receive
// as the timer's branch ends completes the losing branch, and `||` drops that branch's result.
TEST(ChannelStress, ReceivesRacedWithTimersOnManyThreadsReorderNothing) {
  constexpr int producers = 3;
  constexpr int per_producer = 10000;
  RunningContext running;
  auto [tx, rx] = make_channel<Numbered>();
  std::promise<Tally> finished;
  auto tally = finished.get_future();
  asio::co_spawn(
      asio::make_strand(running.context()),
      [](Receiver<Numbered> in, std::promise<Tally> out) -> Task<void> {
        using namespace asio::experimental::awaitable_operators;
        const auto executor = co_await asio::this_coro::executor;
        Tally seen;
        for (;;) {
          asio::steady_timer soon(executor, std::chrono::microseconds(seen.total % 7));
          auto receiving = in.receive();
          auto expiry = soon.async_wait(asio::use_awaitable);
          auto raced = co_await (std::move(receiving) || std::move(expiry));
          if (raced.index() != 0) continue;
          const auto& value = std::get<0>(raced);
          if (!value) break;
          seen.add(*value);
        }
        out.set_value(seen);
      }(std::move(rx), std::move(finished)),
      asio::detached);
  {
    std::vector<std::jthread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([sender = tx, p] { produce(sender, p, per_producer); });
    }
  }
  { auto last = std::move(tx); }
  ASSERT_EQ(tally.wait_for(120s), std::future_status::ready) << "the receiving task never ended";
  const Tally seen = tally.get();
  EXPECT_GT(seen.total, 0);
  EXPECT_LE(seen.total, producers * per_producer);
  EXPECT_EQ(seen.out_of_order, 0);
}

// What the receiving tasks of many channels saw between them.
struct Ends {
  explicit Ends(int count) : channels(count) {}
  const int channels;
  std::atomic<int> ended = 0;
  std::atomic<int> values = 0;
  std::atomic<int> out_of_order = 0;
  std::promise<void> all_ended;
};

Task<void> tally_until_closed(Receiver<Numbered> in, Ends& ends) {
  Tally seen;
  while (auto value = co_await in.receive()) seen.add(*value);
  ends.values += seen.total;
  ends.out_of_order += seen.out_of_order;
  if (++ends.ended == ends.channels) ends.all_ended.set_value();
}

// Many short channels whose senders are copied to threads and dropped there in any order,
// received on strands and on the context of several threads: each receiving task gets every
// value and then the end, so no wake-up is lost between the lock and the post.
TEST(ChannelStress, EveryReceiveEndsOnceItsSendersGoOnOtherThreads) {
  Ends ends(2000);
  auto done = ends.all_ended.get_future();
  // Declared after what its tasks reach, so that its threads are joined before that goes.
  RunningContext running;
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a repeatable order of drops
  int sent = 0;
  for (int c = 0; c < ends.channels; ++c) {
    auto [tx, rx] = make_channel<Numbered>();
    const auto executor = c % 2 == 0 ? asio::any_io_executor(asio::make_strand(running.context()))
                                     : asio::any_io_executor(running.context().get_executor());
    asio::co_spawn(executor, tally_until_closed(std::move(rx), ends), asio::detached);
    const int copies = 1 + static_cast<int>(random() % 4);
    std::vector<std::jthread> threads;
    for (int p = 0; p < copies; ++p) {
      threads.emplace_back([sender = tx, p] { produce(sender, p, 3); });
      sent += 3;
    }
    if (random() % 2 == 0) {
      auto first = std::move(tx);
    }
  }
  ASSERT_EQ(done.wait_for(120s), std::future_status::ready)
      << ends.ended.load() << " of " << ends.channels << " receiving tasks ended";
  EXPECT_EQ(ends.values.load(), sent);
  EXPECT_EQ(ends.out_of_order.load(), 0);
}

// Counts the receiving tasks that are destroyed, whether they ended or were dropped unfinished.
class Alive {
 public:
  explicit Alive(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) { ++*count_; }
  Alive(const Alive&) = delete;
  Alive& operator=(const Alive&) = delete;
  ~Alive() { --*count_; }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

Task<void> receive_all(Receiver<Numbered> in, std::shared_ptr<std::atomic<int>> alive) {
  const Alive counted(std::move(alive));
  while (co_await in.receive()) {
  }
}

Task<void> send_then_wait(Sender<Numbered> out) {
  (void)out.send({0, 0});
  asio::steady_timer never(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

// Runtimes that stop while values are sent from other threads, with receives waiting on strands
// and on the context, and some last senders held by tasks that still wait: once the senders
// from outside are gone and the context is destroyed, every receiving task is gone, and nothing
// waits for a lock that its own thread holds.
TEST(ChannelStress, ARuntimeEndingMidWayDestroysEveryWaitingTask) {
  constexpr int rounds = 40;
  constexpr int channels = 50;
  for (int round = 0; round < rounds; ++round) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    std::promise<void> ended;
    auto end = ended.get_future();
    std::thread([round, alive, done = std::move(ended)]() mutable {
      {
        std::vector<Sender<Numbered>> outside;
        RunningContext running;
        for (int c = 0; c < channels; ++c) {
          auto [tx, rx] = make_channel<Numbered>();
          const auto executor = c % 2 == 0
                                    ? asio::any_io_executor(asio::make_strand(running.context()))
                                    : asio::any_io_executor(running.context().get_executor());
          asio::co_spawn(executor, receive_all(std::move(rx), alive), asio::detached);
          if (c % 3 == 0) {
            asio::co_spawn(running.context(), send_then_wait(std::move(tx)), asio::detached);
          } else {
            outside.push_back(std::move(tx));
          }
        }
        {
          std::jthread sending([&outside] {
            for (int i = 0; i < 200; ++i) {
              for (const auto& sender : outside) (void)sender.send({0, i});
            }
          });
          std::this_thread::yield();
          if (round % 2 == 0) running.stop();
        }
        running.stop();
        outside.clear();
      }
      done.set_value();
    }).detach();
    ASSERT_EQ(end.wait_for(60s), std::future_status::ready) << "round " << round;
    EXPECT_EQ(alive->load(), 0) << "receiving tasks left in round " << round;
  }
}

// A send, and then the last sender's drop, on another thread as the context of the waiting
// receive is destroyed: a wake-up taken out before the context's end is handed to the context
// before it is gone, never into its freed memory (which the sanitizers report).
TEST(ChannelStress, ASendOnAnotherThreadAsTheRuntimeIsDestroyedReachesItBeforeItGoes) {
  constexpr int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    auto [tx, rx] = make_channel<Numbered>();
    std::atomic<bool> go = false;
    std::jthread sending;
    {
      asio::io_context context;
      const auto executor = round % 2 == 0 ? asio::any_io_executor(asio::make_strand(context))
                                           : asio::any_io_executor(context.get_executor());
      asio::co_spawn(executor, receive_all(std::move(rx), alive), asio::detached);
      context.poll();
      ASSERT_EQ(alive->load(), 1);
      sending = std::jthread([&go, out = std::move(tx)] {
        while (!go.load()) std::this_thread::yield();
        (void)out.send({0, 0});
      });
      go = true;
    }
    sending.join();
    EXPECT_EQ(alive->load(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace brisel::runtime
