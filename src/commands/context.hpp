#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "controller/message.hpp"
#include "runtime/asio.hpp"
#include "runtime/channel.hpp"
#include "shell/ipc.hpp"
#include "shell/shell.hpp"
#include "state/locked.hpp"
#include "state/settings.hpp"
#include "support/shared_ref.hpp"

namespace brisel::audio_host {
class AudioHost;
}
namespace brisel::auth {
struct AccountAccess;
}
namespace brisel::feedback {
class Briselbar;
class Overlay;
}  // namespace brisel::feedback
namespace brisel::platform {
class Clipboard;
class Permissions;
}  // namespace brisel::platform
namespace brisel::state {
struct AppState;
}

namespace brisel::commands {

// Operations that other modules bring. Without one (a test that needs none), the commands that
// need it answer with a clear error (or, for the background ones, log and do nothing).
struct CommandHooks {
  // The browser sign-in: stores the account or answers the error text.
  std::function<runtime::Task<std::expected<void, std::string>>()> sign_in;
  // Asks the update feed and downloads a newer version as the pending update; an update already
  // pending answers at once. The error text is the updater's.
  std::function<runtime::Task<std::expected<void, std::string>>()> download_update;
  // Transcribes an entry's recording again; answers the changed entry's JSON or the error.
  std::function<runtime::Task<shell::CommandResult>(std::string id)> retry_history_entry;
  // Pastes a text into the focused application later, off the main thread.
  std::function<void(std::string text, bool restore_clipboard)> paste_last;
  // Undoes the last AI edit in the receiving application, as a task of its own.
  std::function<void()> undo_ai_edit;
  // Starts the mouse-button listener once a button is configured.
  std::function<void()> start_mouse_listener;
#ifdef BRISEL_TEST_PAGES
  // Test builds only: runs a script in the page of a window.
  std::function<void(std::string label, std::string script)> run_page_script;
#endif
};

// What the command bodies and the tray and shortcut handlers reach, built whole by the setup
// step once every part exists; only then are the commands registered. The commands that run as
// tasks share it, and through it each part; the shell is the main loop's, whose objects outlive
// the runtime's workers, and the blocking pool is the runtime's own.
struct CommandContext {
  shell::Shell& shell;
  runtime::Sender<controller::ControllerMessage> controller;
  support::SharedRef<state::AppState> state;
  support::SharedRef<platform::Permissions> permissions;
  support::SharedRef<platform::Clipboard> clipboard;
  // Where a command that may wait (for the clipboard's turn, say) does so, off the main thread:
  // the runtime's, on which the commands' tasks run.
  runtime::asio::thread_pool& blocking_pool;
  support::SharedRef<audio_host::AudioHost> audio_host;
  support::SharedRef<feedback::Briselbar> bar;
  support::SharedRef<feedback::Overlay> overlay;
  support::SharedRef<const auth::AccountAccess> account;
  CommandHooks hooks{};

  // The settings record each window was last given, by window label: what a page's whole-record
  // save is compared with, so that it does not undo a change the program made meanwhile.
  std::shared_ptr<state::Locked<std::map<std::string, state::Settings, std::less<>>>>
      page_settings =
          std::make_shared<state::Locked<std::map<std::string, state::Settings, std::less<>>>>(
              std::map<std::string, state::Settings, std::less<>>{});
};

// Sends a message to the controller; a closed channel drops it.
void send_controller_command(const CommandContext& context, controller::ControllerMessage message);

}  // namespace brisel::commands
