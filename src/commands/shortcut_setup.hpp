#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "commands/shortcut_registry.hpp"
#include "controller/message.hpp"
#include "platform/mouse_tap.hpp"
#include "platform/mouse_tap_logic.hpp"
#include "runtime/channel.hpp"
#include "shell/shell.hpp"
#include "state/locked.hpp"
#include "state/settings.hpp"
#include "state/shortcut_problem.hpp"

namespace brisel::commands {

using ShortcutErrors = std::map<std::string, state::ShortcutProblem>;  // by setting name

// Sets the global shortcuts up anew from the settings, on the main thread: every registration
// (the cancel shortcut of a running dictation too) is removed, then "shortcut",
// "handsFreeShortcut", "pasteLastShortcut" and "scratchpadShortcut" are registered in that
// order and the action table holds exactly their rows. A shortcut that does not parse, repeats
// an earlier one or cannot be registered is left out, logged, and described in `errors` under
// its setting name; "cancelShortcut" is only checked to parse. `errors` is replaced whole.
void reregister_shortcuts(shell::Shell& shell, ShortcutRegistry& registry,
                          const state::Settings& settings, state::Locked<ShortcutErrors>& errors);

// Starts the mouse tap the first time a mouse button is configured, once per process, and
// tells a running tap when the setting changed. Main thread.
class MouseListener {
 public:
  using Cell = std::shared_ptr<const std::atomic<std::uint8_t>>;
  using StartTap = std::function<std::unique_ptr<platform::MouseTap>(
      Cell cell, platform::MouseTapLogic::PressSink on_press)>;

  MouseListener(Cell cell, runtime::Sender<controller::ControllerMessage> controller,
                StartTap start_tap)
      : cell_(std::move(cell)),
        controller_(std::move(controller)),
        start_tap_(std::move(start_tap)) {}

  // At start-up and whenever the mouseButton setting changed (after its cell was published).
  void start_mouse_listener();

  [[nodiscard]] bool started() const { return started_; }

 private:
  Cell cell_;
  runtime::Sender<controller::ControllerMessage> controller_;
  StartTap start_tap_;
  bool started_ = false;
  std::unique_ptr<platform::MouseTap> tap_;
};

}  // namespace brisel::commands
