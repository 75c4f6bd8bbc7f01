/*
 * Pairs a shared atomic flag, which holds the cancelled state, with a channel that only wakes the
 * subscriber.
 */
#include "controller/cancel_signal.hpp"

#include <utility>

namespace brisel::controller {

runtime::Task<void> CancelSubscription::changed() {
  if (flag_->load()) {
    co_return;
  }
  // A note, or the end of the channel when the signal's owner is dropped.
  (void)co_await wake_.receive();
}

CancelSignal::CancelSignal() : CancelSignal(runtime::make_channel<CancelNote>()) {}

CancelSignal::CancelSignal(Channel channel)
    : flag_(std::make_shared<std::atomic<bool>>(false)),
      wake_(std::move(channel.first)),
      receiver_(std::move(channel.second)) {}

std::optional<CancelSubscription> CancelSignal::subscribe() {
  if (!receiver_) {
    return std::nullopt;
  }
  // A moved-from optional still counts as filled, so it is reset to refuse a second subscriber.
  auto receiver = std::move(*receiver_);
  receiver_.reset();
  return CancelSubscription(flag_, std::move(receiver));
}

void CancelSignal::cancel() {
  // The exchange answers the old value: only the first call sends a note.
  if (!flag_->exchange(true)) {
    (void)wake_.send(CancelNote{});
  }
}

}  // namespace brisel::controller
