/*
 * Puts messages on the controller's channel, at once or after a delay, and maps a held modifier to
 * a task.
 */
#include "controller/messaging.hpp"

#include <utility>

namespace brisel::controller {

std::optional<ControllerMessage> send_controller_message(const ControllerSender& sender,
                                                         ControllerMessage message) {
  // The channel refuses only once the receiver is gone; a copy is kept to hand back then.
  if (!sender.is_closed()) {
    ControllerMessage copy = message;
    // The receiver can go away after the check above, so a refusal is still handled here.
    if (sender.send(std::move(message))) {
      return std::nullopt;
    }
    return copy;
  }
  return message;
}

void post_delayed_message(runtime::Scheduler& scheduler, const ControllerSender& sender,
                          std::chrono::milliseconds delay, ControllerMessage message) {
  // The callback runs after this function has returned, so it owns its sender and message.
  scheduler.post_after(delay, [sender, message = std::move(message)]() mutable {
    (void)send_controller_message(sender, std::move(message));
  });
}

state::DictationTask resolve_task(const state::Settings& settings, std::uint8_t modifier) {
  switch (modifier) {
    case modifier_shift:
      return state::DictationTask::translate;
    case modifier_control:
      // With commandMode off, Control gives the same task as no modifier.
      return settings.commandMode ? state::DictationTask::command : state::DictationTask::dictate;
    default:
      return state::DictationTask::dictate;
  }
}

}  // namespace brisel::controller
