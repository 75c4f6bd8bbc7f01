/*
 * Registers the configured global shortcuts with the shell and starts the mouse tap.
 * reregister_shortcuts clears the old registrations, collects new rows and errors in local
 * variables through register_one, then replaces each shared table in one step, so a reader of
 * either never sees it half filled. MouseListener works separately: its first call with a nonzero
 * cell starts the tap, and later calls pass changes on to it.
 */
#include "commands/shortcut_setup.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <vector>

#include "commands/shortcut_handler.hpp"
#include "state/i18n.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"

namespace brisel::commands {
namespace {

struct Configurable {
  const char* name;
  std::optional<std::string> state::Settings::*field;
  ShortcutAction action;
};

// The order decides who keeps a repeated shortcut: if "shortcut" and "pasteLastShortcut" hold the
// same keys, the first is registered and the second is reported as a duplicate.
constexpr std::array configurable{
    Configurable{"shortcut", &state::Settings::shortcut, ShortcutAction::dictation},
    Configurable{"handsFreeShortcut", &state::Settings::handsFreeShortcut,
                 ShortcutAction::hands_free},
    Configurable{"pasteLastShortcut", &state::Settings::pasteLastShortcut,
                 ShortcutAction::paste_last},
    Configurable{"scratchpadShortcut", &state::Settings::scratchpadShortcut,
                 ShortcutAction::scratchpad},
};

bool listed(const std::vector<ShortcutRow>& rows, std::uint32_t id) {
  return std::ranges::any_of(rows, [id](const ShortcutRow& row) { return row.hotkey_id == id; });
}

// Registers one configurable shortcut; what is wrong when it cannot be.
std::optional<state::ShortcutProblem> register_one(shell::Shell& shell, const std::string& text,
                                                   ShortcutAction action,
                                                   std::vector<ShortcutRow>& rows) {
  const auto hotkey = shell::parse_shortcut(text);
  if (!hotkey) return hotkey.error();
  const auto problem = [&text](state::ShortcutFault fault) {
    return state::ShortcutProblem{.shortcut = text, .fault = fault, .part = {}};
  };
  // Compared by id, so two spellings that parse to the same id count as duplicates.
  if (listed(rows, hotkey->id)) return problem(state::ShortcutFault::duplicate);
  if (auto registered = shell.register_shortcut(*hotkey); !registered) {
    return problem(registered.error());
  }
  // Added only after the shell accepted it, so a shortcut that failed does not make a later one
  // with the same id a duplicate.
  rows.push_back({.hotkey_id = hotkey->id, .action = action});
  return std::nullopt;
}

}  // namespace

void reregister_shortcuts(shell::Shell& shell, ShortcutRegistry& registry,
                          const state::Settings& settings, state::Locked<ShortcutErrors>& errors) {
  shell.unregister_all_shortcuts();
  // The shell has just dropped the cancel shortcut with the rest, so the slot must not go on
  // showing it as registered.
  registry.cancel_slot().with([](auto& slot) { slot.reset(); });

  std::vector<ShortcutRow> rows{};
  ShortcutErrors found{};
  for (const auto& shortcut : configurable) {
    const auto& value = settings.*shortcut.field;
    if (!value) continue;
    const std::string text(support::trim_white_space(*value));
    // A value of nothing but white space counts as unset and gives no error.
    if (text.empty()) continue;
    if (auto problem = register_one(shell, text, shortcut.action, rows)) {
      support::log_line("shortcut " + std::string(shortcut.name) + ": " +
                        state::shortcut_problem_log(*problem));
      // Moved only after the log line has read it.
      found[shortcut.name] = std::move(*problem);
    }
  }
  if (settings.cancelShortcut) {
    if (auto parsed = shell::parse_shortcut(*settings.cancelShortcut); !parsed) {
      found["cancelShortcut"] = std::move(parsed.error());
    }
  }
  registry.actions().replace(std::move(rows));
  errors.replace(std::move(found));
}

void MouseListener::start_mouse_listener() {
  if (started_) {
    if (tap_) tap_->setting_changed();
    return;
  }
  // Zero leaves started_ false, so a later call can still start the tap.
  if (cell_->load() == 0) return;
  started_ = true;
  if (!start_tap_) return;
  try {
    tap_ = start_tap_(cell_, mouse_button_sender(controller_));
  } catch (const std::exception& error) {
    // Not tried again: the listener counts as started, as a thread that failed to start would.
    support::log_line(std::string("mouse tap: cannot start: ") + error.what());
  }
}

}  // namespace brisel::commands
