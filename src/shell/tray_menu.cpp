/*
 * Builds the tray menu as a tree of items from the settings in one pass, and looks items up in
 * such a tree by id. The two language submenus are filled first, then moved into the top-level
 * list, where push order is display order. Nothing is kept between builds, so a changed setting or
 * pending version shows only in a newly built menu.
 */
#include "shell/tray_menu.hpp"

#include <algorithm>

#include "state/i18n.hpp"

namespace brisel::shell {

namespace {

// Items are filled by position: kind, id, label, checked, enabled, children. Swapping two members
// of the same type in TrayMenuItem would still compile but mix them up.
TrayMenuItem plain_item(std::string id, std::string label) {
  return {TrayMenuItem::Kind::item, std::move(id), std::move(label), false, true, {}};
}

TrayMenuItem separator() { return {TrayMenuItem::Kind::separator, {}, {}, false, true, {}}; }

TrayMenuItem submenu(std::string label, std::vector<TrayMenuItem> children) {
  return {TrayMenuItem::Kind::submenu, {}, std::move(label), false, true, std::move(children)};
}

// Depth first, each item before its children, so the first match in display order wins. An empty
// id matches nothing, as separators and submenus have one.
const TrayMenuItem* find_in(const std::vector<TrayMenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    if (!item.id.empty() && item.id == id) return &item;
    if (const auto* found = find_in(item.children, id)) return found;
  }
  return nullptr;
}

}  // namespace

TrayMenuItem speak_in_menu_item(const std::string& code,
                                const std::optional<std::string>& active_language) {
  return {TrayMenuItem::Kind::check,
          "lang:" + code,
          state::language_display_name(code),
          active_language.has_value() && *active_language == code,
          true,
          {}};
}

TrayMenuItem translate_to_menu_item(const std::string& code, const std::string& translate_to) {
  return {TrayMenuItem::Kind::check, "tr:" + code, state::language_display_name(code),
          code == translate_to,      true,         {}};
}

TrayMenu build_tray_menu_model(const TrayMenuInputs& inputs) {
  std::vector<TrayMenuItem> speak_in;
  // The bare "lang:" id stands for no active language. If the active language is not among the
  // hints, no entry in this submenu is checked.
  speak_in.push_back({TrayMenuItem::Kind::check,
                      "lang:",
                      state::t("tray.allLanguages"),
                      !inputs.active_language.has_value(),
                      true,
                      {}});
  for (const auto& code : inputs.language_hints) {
    speak_in.push_back(speak_in_menu_item(code, inputs.active_language));
  }

  std::vector<std::string> codes(std::begin(translate_menu_languages),
                                 std::end(translate_menu_languages));
  // A target outside the fixed list is appended, so the current choice can still be shown checked:
  // "it" gives nine entries, "ko" leaves eight.
  if (std::find(codes.begin(), codes.end(), inputs.translate_to) == codes.end()) {
    codes.push_back(inputs.translate_to);
  }
  std::vector<TrayMenuItem> translate_to;
  for (const auto& code : codes) {
    translate_to.push_back(translate_to_menu_item(code, inputs.translate_to));
  }

  TrayMenu menu;
  menu.items.push_back(plain_item("open", state::t("tray.open")));
  menu.items.push_back(plain_item("dictate", state::t("tray.dictate")));
  menu.items.push_back(plain_item("paste-last", state::t("tray.pasteLast")));
  menu.items.push_back(plain_item("scratchpad", state::t("tray.scratchpad")));
  menu.items.push_back(separator());
  menu.items.push_back(submenu(state::t("tray.speakIn"), std::move(speak_in)));
  menu.items.push_back(submenu(state::t("tray.translateTo"), std::move(translate_to)));
  menu.items.push_back(separator());
  if (inputs.pending_update_version) {
    menu.items.push_back(plain_item(
        "update",
        state::t_args("tray.restartToUpdate", {{"version", *inputs.pending_update_version}})));
  }
  menu.items.push_back(plain_item("quit", state::t("tray.quit")));
  return menu;
}

// The result points into `menu`, so it must not be used after the menu is destroyed or changed.
const TrayMenuItem* find_tray_item(const TrayMenu& menu, const std::string& id) {
  return find_in(menu.items, id);
}

}  // namespace brisel::shell
