/*
 * Finds a hotkey id's action by a linear search inside the table's lock, and creates the process's
 * one shared registry on first use.
 */
#include "commands/shortcut_registry.hpp"

#include <algorithm>

namespace brisel::commands {

ShortcutAction ShortcutRegistry::action_for_id(std::uint32_t hotkey_id) const {
  return actions_.with([hotkey_id](const std::vector<ShortcutRow>& rows) {
    const auto row = std::ranges::find(rows, hotkey_id, &ShortcutRow::hotkey_id);
    return row != rows.end() ? row->action : ShortcutAction::none;
  });
}

ShortcutRegistry& shortcut_registry() {
  static ShortcutRegistry registry;
  return registry;
}

}  // namespace brisel::commands
