/*
 * Runs each learn_watcher call as a task on the thread pool and lets one stop request end them
 * all. Watches share the stop source, the mutex and the condition variable.
 */
#include "learn/watches.hpp"

namespace brisel::learn {

support::SharedRef<Watches> Watches::create(Parts parts) {
  // The constructor is private, which rules out std::make_shared; start needs shared ownership for
  // shared_from_this.
  return support::SharedRef<Watches>(std::shared_ptr<Watches>(new Watches(std::move(parts))));
}

void Watches::start(std::string inserted, std::uint64_t generation) {
  if (stop_.stop_requested()) {
    return;
  }
  runtime::asio::post(parts_.pool,
                      [self = shared_from_this(), inserted = std::move(inserted), generation] {
                        // The captured self keeps this reference valid for the whole blocking
                        // call. A stop that arrives after the check in start is caught by the
                        // first wait.
                        Watches& watches = *self;
                        learn_watcher(WatchDeps{.accessibility = *watches.parts_.accessibility,
                                                .clock = watches.parts_.clock,
                                                .wait =
                                                    [&watches](std::chrono::milliseconds duration) {
                                                      return watches.wait(duration);
                                                    },
                                                .generation = watches.parts_.generation,
                                                .learned = watches.parts_.learned,
                                                .timings = watches.parts_.timings},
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
