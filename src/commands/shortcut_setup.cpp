#include "commands/shortcut_setup.hpp"

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "state/i18n.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"

namespace brisel::commands {
namespace {

struct ConfigurableShortcut {
  std::string_view key;
  const std::optional<std::string>& text;
};

std::string shortcut_error_text(std::string_view shortcut, std::string_view error) {
  return state::t_args("error.shortcut", {{"shortcut", shortcut}, {"error", error}});
}

}  // namespace

std::map<std::string, std::string> setup_shortcuts(shell::Shell& shell,
                                                   const state::Settings& settings) {
  shell.unregister_all_shortcuts();
  std::map<std::string, std::string> errors;
  std::set<std::uint32_t> taken;
  const std::array<ConfigurableShortcut, 4> shortcuts{{
      {"shortcut", settings.shortcut},
      {"handsFreeShortcut", settings.handsFreeShortcut},
      {"pasteLastShortcut", settings.pasteLastShortcut},
      {"scratchpadShortcut", settings.scratchpadShortcut},
  }};
  for (const auto& [key, text] : shortcuts) {
    if (!text) continue;
    const auto trimmed = support::trim_white_space(*text);
    if (trimmed.empty()) continue;
    std::string error;
    if (auto hotkey = shell::parse_shortcut(trimmed); !hotkey) {
      error = hotkey.error();
    } else if (taken.contains(hotkey->id)) {
      error = state::t("error.shortcutDuplicate");
    } else if (auto registered = shell.register_shortcut(*hotkey); !registered) {
      error = registered.error();
    } else {
      taken.insert(hotkey->id);
      continue;
    }
    support::log_line("shortcut " + std::string(key) + ": " + error);
    errors.insert_or_assign(std::string(key), shortcut_error_text(trimmed, error));
  }
  if (settings.cancelShortcut) {
    if (auto parsed = shell::parse_shortcut(*settings.cancelShortcut); !parsed) {
      errors.insert_or_assign("cancelShortcut",
                              shortcut_error_text(*settings.cancelShortcut, parsed.error()));
    }
  }
  return errors;
}

}  // namespace brisel::commands
