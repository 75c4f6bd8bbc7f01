#pragma once

#include <cstdint>
#include <functional>

#include "commands/context.hpp"
#include "commands/shortcut_registry.hpp"
#include "platform/key_tap_logic.hpp"
#include "platform/mouse_tap_logic.hpp"

namespace brisel::commands {

// The shell's handler of every press and release of a registered shortcut, on the main thread.
// The dictation shortcut acts like the hold key (HoldDown(0) and HoldUp); the others act on
// their press: hands-free Toggle, paste-last, the scratchpad toggle, Cancel. Ids that are none
// of the program's shortcuts are ignored. A closed controller channel drops the message.
void on_global_shortcut(shell::Shell& shell,
                        const runtime::Sender<controller::ControllerMessage>& sender,
                        const ShortcutRegistry& registry, const std::function<void()>& paste_last,
                        std::uint32_t hotkey_id, shell::ShortcutState state);

// The controller message of a key-tap event; a release carries the instant of this call.
controller::ControllerMessage key_event_message(platform::KeyEvent event);

// The key tap's event callback: each event goes to the controller; a closed channel drops it.
// It runs on the tap's thread as the event is read, so a release carries the instant it was seen.
platform::KeyEventSink key_event_sender(runtime::Sender<controller::ControllerMessage> sender);

// The mouse tap's press callback: HoldDown(0) on a press, HoldUp on a release, over a sender of
// its own; a closed channel drops the message.
platform::MouseTapLogic::PressSink mouse_button_sender(
    runtime::Sender<controller::ControllerMessage> sender);

}  // namespace brisel::commands
