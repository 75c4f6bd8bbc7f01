#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "controller/message.hpp"
#include "runtime/channel.hpp"
#include "runtime/scheduler.hpp"
#include "state/dictation_kinds.hpp"
#include "state/settings.hpp"

namespace brisel::controller {

using ControllerSender = runtime::Sender<ControllerMessage>;
using ControllerReceiver = runtime::Receiver<ControllerMessage>;

// The delays of the controller's own timers.
inline constexpr std::chrono::milliseconds hold_threshold_delay{130};
inline constexpr std::chrono::milliseconds no_sound_check_delay{1800};
inline constexpr std::chrono::milliseconds transcription_timeout_delay{25'000};
inline constexpr std::chrono::milliseconds idle_after_error_delay{3200};
inline constexpr std::chrono::milliseconds idle_after_notice_delay{4500};
// The longest gap between the releases of two taps that still makes a double tap.
inline constexpr std::chrono::milliseconds double_tap_window{450};

// Queues a message for the controller without waiting; the message comes back when the
// controller is gone, and callers simply drop it then. Callable from any thread.
std::optional<ControllerMessage> send_controller_message(const ControllerSender& sender,
                                                         ControllerMessage message);

// Sends the message after the delay on the scheduler's timer. A timer is never cancelled: the
// generation it carries makes it harmless once its dictation is over.
void post_delayed_message(runtime::Scheduler& scheduler, const ControllerSender& sender,
                          std::chrono::milliseconds delay, ControllerMessage message);

// The task a modifier asks for: Shift translates, Control runs Command Mode when the setting
// allows it, anything else dictates.
state::DictationTask resolve_task(const state::Settings& settings, std::uint8_t modifier);

// The task of a running dictation, shared with its stream session; a modifier pressed while
// recording changes it.
class TaskCell {
 public:
  explicit TaskCell(state::DictationTask task)
      : value_(std::make_shared<std::atomic<std::uint8_t>>(static_cast<std::uint8_t>(task))) {}

  [[nodiscard]] state::DictationTask get() const {
    return static_cast<state::DictationTask>(value_->load());
  }
  void set(state::DictationTask task) const { value_->store(static_cast<std::uint8_t>(task)); }

 private:
  std::shared_ptr<std::atomic<std::uint8_t>> value_;
};

}  // namespace brisel::controller
