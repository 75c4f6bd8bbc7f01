#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brisel::shell {

// The tray menu as data: built whole from the settings, the UI language and the pending
// update, then rendered by the shell. Nothing here touches a toolkit.
struct TrayMenuItem {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::string id;  // empty for separators and submenus
  std::string label;
  bool checked = false;
  bool enabled = true;
  std::vector<TrayMenuItem> children;  // submenus only
};

struct TrayMenu {
  std::vector<TrayMenuItem> items;
};

// What a build reads.
struct TrayMenuInputs {
  std::vector<std::string> language_hints;
  std::optional<std::string> active_language;
  std::string translate_to;
  std::optional<std::string> pending_update_version;
};

inline constexpr const char* translate_menu_languages[] = {"en", "ko", "ja", "zh",
                                                           "es", "fr", "de", "pt"};

// The menu in display order, labels in the current UI language.
TrayMenu build_tray_menu_model(const TrayMenuInputs& inputs);

TrayMenuItem speak_in_menu_item(const std::string& code,
                                const std::optional<std::string>& active_language);
TrayMenuItem translate_to_menu_item(const std::string& code, const std::string& translate_to);

// Finds an item anywhere in the menu by id; null when absent.
const TrayMenuItem* find_tray_item(const TrayMenu& menu, const std::string& id);

}  // namespace brisel::shell
