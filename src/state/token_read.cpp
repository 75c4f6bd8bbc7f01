/*
 * Lets coroutines wait for one background read to finish, through a list of channel senders that
 * the mutex guards together with the flags.
 */
#include "state/token_read.hpp"

#include <optional>
#include <utility>

namespace brisel::state {

void TokenRead::begin(bool account_named) {
  std::lock_guard lock(mutex_);
  pending_ = true;
  account_named_ = account_named;
}

void TokenRead::end() {
  std::vector<runtime::Sender<bool>> waiters;
  {
    std::lock_guard lock(mutex_);
    pending_ = false;
    // The list is taken under the lock and the sends happen after it, so no send runs while the
    // mutex is held.
    waiters.swap(waiters_);
  }
  for (const auto& waiter : waiters) (void)waiter.send(true);
}

bool TokenRead::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool TokenRead::assumes_signed_in() const {
  std::lock_guard lock(mutex_);
  return pending_ && account_named_;
}

runtime::Task<void> TokenRead::wait() {
  std::optional<runtime::Receiver<bool>> receiver;
  {
    std::lock_guard lock(mutex_);
    // Checking and registering under one lock keeps end() from slipping in between, which would
    // leave this task off the list it wakes.
    if (pending_) {
      auto [sender, receiving] = runtime::make_channel<bool>();
      waiters_.push_back(std::move(sender));
      receiver.emplace(std::move(receiving));
    }
  }
  if (receiver) {
    auto receiving = receiver->receive();
    co_await std::move(receiving);
  }
}

}  // namespace brisel::state
