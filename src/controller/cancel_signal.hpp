#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/asio.hpp"
#include "runtime/channel.hpp"

namespace brisel::controller {

struct CancelNote {};

// The watching end of a dictation's cancel signal, held by its stream session.
class CancelSubscription {
 public:
  CancelSubscription(std::shared_ptr<std::atomic<bool>> flag, runtime::Receiver<CancelNote> wake)
      : flag_(std::move(flag)), wake_(std::move(wake)) {}

  [[nodiscard]] bool cancelled() const { return flag_->load(); }
  // Completes once the signal is raised, or once the dictation that owns the signal is gone
  // (nobody is left to want the result then).
  runtime::Task<void> changed();

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  runtime::Receiver<CancelNote> wake_;
};

// A boolean that starts false; raising it wakes the one subscriber. Owned by the dictation's
// session record.
class CancelSignal {
 public:
  CancelSignal();

  // The watching end; there is one, and it can be taken once.
  std::optional<CancelSubscription> subscribe();
  void cancel();
  [[nodiscard]] bool cancelled() const { return flag_->load(); }

 private:
  using Channel = std::pair<runtime::Sender<CancelNote>, runtime::Receiver<CancelNote>>;
  explicit CancelSignal(Channel channel);

  std::shared_ptr<std::atomic<bool>> flag_;
  runtime::Sender<CancelNote> wake_;
  std::optional<runtime::Receiver<CancelNote>> receiver_;
};

}  // namespace brisel::controller
