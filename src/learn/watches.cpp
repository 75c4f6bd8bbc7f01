#include "learn/watches.hpp"

namespace brisel::learn {

void Watches::start(std::string inserted, std::uint64_t generation) {
  if (stop_.stop_requested()) {
    return;
  }
  runtime::asio::post(parts_.pool, [this, inserted = std::move(inserted), generation] {
    learn_watcher(
        WatchDeps{.accessibility = parts_.accessibility,
                  .clock = parts_.clock,
                  .wait = [this](std::chrono::milliseconds duration) { return wait(duration); },
                  .generation = parts_.generation,
                  .learned = parts_.learned,
                  .timings = parts_.timings},
        inserted, generation);
  });
}

bool Watches::wait(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // Wakes early only to stop.
  (void)wake_.wait_for(lock, stop_.get_token(), duration, [] { return false; });
  return !stop_.stop_requested();
}

}  // namespace brisel::learn
