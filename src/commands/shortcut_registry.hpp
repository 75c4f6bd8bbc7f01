#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/shortcut.hpp"
#include "state/locked.hpp"

namespace brisel::commands {

// What a registered shortcut does.
enum class ShortcutAction : std::uint8_t {
  dictation = 0,   // "shortcut": held like the hold key
  hands_free = 1,  // "handsFreeShortcut"
  paste_last = 2,  // "pasteLastShortcut"
  scratchpad = 3,  // "scratchpadShortcut"
  cancel = 4,      // "cancelShortcut", registered only while a dictation streams
  none = 255,      // not one of the program's shortcuts
};

struct ShortcutRow {
  std::uint32_t hotkey_id = 0;
  ShortcutAction action = ShortcutAction::none;
  friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

// Which of the program's actions each registered hotkey id belongs to (the action table, rows
// in insertion order), and the cancel shortcut while it is registered (the cancel slot). Each
// has its own lock, held for one read or change and never together with the other's.
class ShortcutRegistry {
 public:
  // The action of the first row with this id; none when no row has it.
  [[nodiscard]] ShortcutAction action_for_id(std::uint32_t hotkey_id) const;

  state::Locked<std::vector<ShortcutRow>>& actions() { return actions_; }
  [[nodiscard]] const state::Locked<std::vector<ShortcutRow>>& actions() const { return actions_; }
  state::Locked<std::optional<shell::Hotkey>>& cancel_slot() { return cancel_slot_; }

 private:
  state::Locked<std::vector<ShortcutRow>> actions_{{}};
  state::Locked<std::optional<shell::Hotkey>> cancel_slot_{std::nullopt};
};

// The process-wide registry that the shortcut setup, the controller's cancel shortcut and the
// shortcut handler share.
ShortcutRegistry& shortcut_registry();

}  // namespace brisel::commands
