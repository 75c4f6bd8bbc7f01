/*
 * Runs closures after a delay, either from an Asio timer or from a queue sorted by due time that
 * is worked off as a manual clock advances.
 */
#include "runtime/scheduler.hpp"

#include <memory>
#include <optional>

namespace brisel::runtime {

void AsioScheduler::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(executor_, delay);
  // The handler shares ownership of the timer: destroying the timer would cancel the wait, and the
  // work would be skipped.
  timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& error) {
    if (!error) {
      work();
    }
  });
}

void ManualScheduler::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  const auto due = clock_.monotonic_now() + delay;
  std::lock_guard lock(mutex_);
  queue_.emplace(Key{due, sequence_++}, std::move(work));
}

// With work due in 10 ms and 30 ms, advancing by 20 moves the clock 10, runs the first, moves it
// 10 more and leaves the second queued.
void ManualScheduler::advance(std::chrono::milliseconds by) {
  const auto end = clock_.monotonic_now() + by;
  for (;;) {
    std::optional<std::pair<Key, std::function<void()>>> next;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty() && queue_.begin()->first.first <= end) {
        auto node = queue_.extract(queue_.begin());
        next.emplace(node.key(), std::move(node.mapped()));
      }
    }
    if (!next) {
      break;
    }
    const auto now = clock_.monotonic_now();
    if (next->first.first > now) {
      clock_.advance(
          std::chrono::duration_cast<std::chrono::milliseconds>(next->first.first - now));
    }
    // Runs with the mutex released, as the work may call post_after, which locks it.
    next->second();
  }
  const auto now = clock_.monotonic_now();
  if (end > now) {
    clock_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
  }
}

std::size_t ManualScheduler::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace brisel::runtime
