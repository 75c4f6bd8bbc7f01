/*
 * Turns global shortcuts, key-tap events and mouse-button presses into controller messages. A
 * hotkey id is first looked up in the registry: dictation, hands-free and cancel are sent to the
 * controller, while paste-last and the scratchpad toggle run directly in the handler's call. The
 * hold key, the dictation shortcut and the mouse button share the HoldDown and HoldUp messages.
 */
#include "commands/shortcut_handler.hpp"

#include "runtime/clock.hpp"
#include "shell/app_windows.hpp"

namespace brisel::commands {
namespace {

// A release stamped with the instant its listener hands it over, on the controller's clock.
controller::HoldUp release_seen_now() {
  return controller::HoldUp{runtime::system_clock().monotonic_now()};
}

constexpr std::string_view scratchpad_window = "scratchpad";

// The scratchpad shortcut toggles: a scratchpad in front is hidden, any other is brought
// forward. A question that fails counts as not in front.
void toggle_scratchpad(shell::Shell& shell) {
  if (!shell.has_window(scratchpad_window)) return;
  const auto visible = shell.is_visible(scratchpad_window);
  // Focus is asked for only when the window is visible. A visible scratchpad without focus is
  // brought forward, not hidden.
  const bool in_front =
      visible.value_or(false) && shell.is_focused(scratchpad_window).value_or(false);
  if (in_front) {
    (void)shell.hide_window(scratchpad_window);
  } else {
    shell::show_scratchpad_window(shell);
  }
}

}  // namespace

void on_global_shortcut(shell::Shell& shell,
                        const runtime::Sender<controller::ControllerMessage>& sender,
                        const ShortcutRegistry& registry, const std::function<void()>& paste_last,
                        std::uint32_t hotkey_id, shell::ShortcutState state) {
  const ShortcutAction action = registry.action_for_id(hotkey_id);
  // Releases end here, so the actions that work on a press do not run a second time when the key
  // comes up.
  if (state == shell::ShortcutState::released) {
    if (action == ShortcutAction::dictation) (void)sender.send(release_seen_now());
    return;
  }
  switch (action) {
    case ShortcutAction::dictation:
      (void)sender.send(controller::HoldDown{0});
      break;
    case ShortcutAction::hands_free:
      (void)sender.send(controller::Toggle{});
      break;
    case ShortcutAction::paste_last:
      // The callback may be empty; the press then does nothing.
      if (paste_last) paste_last();
      break;
    case ShortcutAction::scratchpad:
      toggle_scratchpad(shell);
      break;
    case ShortcutAction::cancel:
      (void)sender.send(controller::Cancel{});
      break;
    case ShortcutAction::none:
      break;
  }
}

controller::ControllerMessage key_event_message(platform::KeyEvent event) {
  switch (event.kind) {
    case platform::KeyEventKind::hold_down:
      return controller::HoldDown{event.modifier};
    case platform::KeyEventKind::hold_up:
      return release_seen_now();
    case platform::KeyEventKind::modifier_added:
      return controller::ModifierAdded{event.modifier};
    case platform::KeyEventKind::other_key:
      return controller::OtherKey{};
    case platform::KeyEventKind::escape:
      return controller::Escape{};
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is not handled.
  return controller::OtherKey{};
}

platform::KeyEventSink key_event_sender(runtime::Sender<controller::ControllerMessage> sender) {
  // The callback owns the sender, so it can outlive this call.
  return [sender = std::move(sender)](platform::KeyEvent event) {
    (void)sender.send(key_event_message(event));
  };
}

platform::MouseTapLogic::PressSink mouse_button_sender(
    runtime::Sender<controller::ControllerMessage> sender) {
  // Both branches are converted to ControllerMessage because the conditional operator needs one
  // common type.
  return [sender = std::move(sender)](bool pressed) {
    (void)sender.send(pressed ? controller::ControllerMessage(controller::HoldDown{0})
                              : controller::ControllerMessage(release_seen_now()));
  };
}

}  // namespace brisel::commands
