#include "learn/watches.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace brisel::learn {
namespace {

using namespace std::chrono_literals;

const std::string dictated = "I will recieve it tomorrow.";

// A focused field that holds the dictation, read from the pool's thread; the test waits for
// its reads.
class ReadField final : public platform::Accessibility {
 public:
  std::unique_ptr<platform::AccessibleField> focused_field() override {
    return std::make_unique<Field>(*this);
  }

  // Whether the field has been read `count` times, waiting a generous while for it.
  bool wait_for_reads(int count) {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, 30s, [&] { return reads_ >= count; });
  }
  int reads() {
    const std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  class Field final : public platform::AccessibleField {
   public:
    explicit Field(ReadField& owner) : owner_(owner) {}
    bool is_password() override { return false; }
    std::optional<std::string> text() override {
      const std::lock_guard lock(owner_.mutex_);
      ++owner_.reads_;
      owner_.read_.notify_all();
      return dictated;
    }
    std::optional<std::size_t> caret() override { return std::nullopt; }
    bool same_element(const platform::AccessibleField&) const override { return true; }

   private:
    ReadField& owner_;
  };

  std::mutex mutex_;
  std::condition_variable read_;
  int reads_ = 0;
};

// The program ends right after a paste, while the paste's watch waits for its next look at the
// field: the stop wakes it, and the pool, which the end joins, is free at once. No watch starts
// after the stop.
TEST(LearnWatches, AStopEndsAWaitingWatchAtOnce) {
  runtime::asio::thread_pool pool(1);
  const auto shared_field = support::make_shared_ref<ReadField>();
  ReadField& field = *shared_field;
  runtime::ManualClock clock;
  const auto watches =
      Watches::create({.pool = pool,
                       .accessibility = shared_field,
                       .clock = clock,
                       .generation = [] { return std::uint64_t{1}; },
                       .learned = [](const std::vector<std::string>&) {},
                       .timings = {.first_look = 0ms, .poll = 1min, .longest = 44s}});
  watches->start(dictated, 1);
  ASSERT_TRUE(field.wait_for_reads(1)) << "the watch did not find its field";

  watches->stop();
  std::promise<void> pool_free;
  runtime::asio::post(pool, [&] { pool_free.set_value(); });
  EXPECT_EQ(pool_free.get_future().wait_for(30s), std::future_status::ready)
      << "the watch went on waiting after the stop";

  watches->start(dictated, 1);
  pool.join();
  EXPECT_EQ(field.reads(), 1) << "a watch looked at the field after the stop";
}

}  // namespace
}  // namespace brisel::learn
