#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "runtime/executor.hpp"

namespace brisel {

// Starts the program and runs the event loop until it quits; returns the process exit code.
int run_app();

// What the setup step works with: the shell, the async runtime and the command context.
struct AppHandle {
  shell::Shell& shell;
  runtime::Runtime& runtime;
  commands::CommandContext& commands;
  // Held until the controller task takes it, so that early sends are not refused.
  std::optional<runtime::Receiver<controller::ControllerMessage>> controller_receiver;
};

// The start-up sequence, once, on the main thread, with every window created and hidden.
std::expected<void, std::string> setup_app(
    AppHandle& app, runtime::Sender<controller::ControllerMessage> sender,
    runtime::Receiver<controller::ControllerMessage> receiver);

}  // namespace brisel
