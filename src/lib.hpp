#pragma once

#include <expected>
#include <optional>
#include <string>

#include <memory>

#include "audio/output_mute.hpp"
#include "auth/account_access.hpp"
#include "commands/context.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "platform/credential_store.hpp"
#include "platform/permissions.hpp"
#include "runtime/executor.hpp"
#include "runtime/scheduler.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_state.hpp"
#include "state/feedback_state.hpp"

namespace brisel {

// Starts the program and runs the event loop until it quits; returns the process exit code.
int run_app();

// What the setup step works with: the shell, the async runtime and the command context, and
// what it builds for the rest of the program's life.
struct AppHandle {
  shell::Shell& shell;
  runtime::Runtime& runtime;
  commands::CommandContext& commands;
  audio::OutputMute& output_mute;
  platform::Permissions& permissions;
  // Held until the controller task takes it, so that early sends are not refused.
  std::optional<runtime::Receiver<controller::ControllerMessage>> controller_receiver{};

  std::unique_ptr<platform::CredentialStore> credentials{};
  std::unique_ptr<state::AppState> state{};
  std::unique_ptr<auth::AccountAccess> account{};
  std::unique_ptr<shell::ShellBridge> windows{};
  std::unique_ptr<state::AppFeedbackState> feedback{};
  std::unique_ptr<runtime::AsioScheduler> scheduler{};
  std::shared_ptr<feedback::Briselbar> bar{};
  std::shared_ptr<feedback::Overlay> overlay{};
};

// The start-up sequence, once, on the main thread, with every window created and hidden.
std::expected<void, std::string> setup_app(
    AppHandle& app, runtime::Sender<controller::ControllerMessage> sender,
    runtime::Receiver<controller::ControllerMessage> receiver);

}  // namespace brisel
