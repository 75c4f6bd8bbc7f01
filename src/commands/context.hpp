#pragma once

#include "controller/message.hpp"
#include "runtime/channel.hpp"
#include "shell/shell.hpp"

namespace brisel::commands {

// What the command bodies and the tray and shortcut handlers reach: the shell and the
// controller channel's sender. AppState joins it when the stores land.
struct CommandContext {
  shell::Shell& shell;
  runtime::Sender<controller::ControllerMessage> controller;
};

// Sends a message to the controller; a closed channel drops it.
void send_controller_command(const CommandContext& context, controller::ControllerMessage message);

}  // namespace brisel::commands
