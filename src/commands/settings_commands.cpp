/*
 * Merges the settings record a page saves with the record in force and brings the running parts in
 * line with the result. update_settings checks the argument, looks up the copy kept for the
 * calling window, then merges and normalizes inside change_settings. The records before and after
 * that change go to react_to_change, which compares them and touches just the parts concerned. The
 * answer is a snapshot for the same window. The kept copies are looked up by window label, so two
 * windows can merge against different bases.
 */
#include "commands/settings_commands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "commands/app_access.hpp"
#include "commands/shortcut_setup.hpp"
#include "commands/tray_menu.hpp"
#include "commands/ui_language.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "shell/app_windows.hpp"
#include "state/app_state.hpp"
#include "state/history_operations.hpp"
#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"
#include "state/settings_store.hpp"
#include "state/store_file.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace brisel::commands {
namespace {

using Words = std::vector<std::string>;

bool contains(const Words& words, const std::string& word) {
  return std::ranges::find(words, word) != words.end();
}

// The page's list without what the program removed since the base, then what it added.
Words merge_words(const Words& base, const Words& current, const Words& incoming) {
  // With base [a, b], current [b, c] and incoming [a, b, d], the first loop drops a, which the
  // program removed, and keeps b and d. The second adds c, so the result is [b, d, c]: the page's
  // order first, the program's additions last.
  Words merged;
  for (const auto& word : incoming) {
    const bool removed_by_program = contains(base, word) && !contains(current, word);
    if (!removed_by_program) merged.push_back(word);
  }
  for (const auto& word : current) {
    // A word in the base that the page no longer lists was removed by the page and stays out. The
    // check against merged keeps a word that both sides added from appearing twice.
    if (!contains(base, word) && !contains(merged, word)) merged.push_back(word);
  }
  return merged;
}

// Relies on merged already holding the page's value: when the page changed the member there is
// nothing to do, whether or not the program changed it too.
template <class T>
void merge_member(T& merged, const T& base, const T& current, const T& incoming) {
  if (incoming == base) merged = current;
}

// Overload resolution prefers this function to the template for lists of strings. When only the
// page changed the list, neither branch runs and merged keeps the page's list.
void merge_member(Words& merged, const Words& base, const Words& current, const Words& incoming) {
  if (incoming == base) {
    merged = current;
  } else if (current != base) {
    merged = merge_words(base, current, incoming);
  }
}

// Texts that no member of the settings needs to be this long; the longer ones are refused
// whole rather than stored, registered or shown.
constexpr std::size_t max_shortcut_bytes = 256;
constexpr std::size_t max_device_name_bytes = 4096;

// Gives the setting name of the first text over its limit, for the error message. The limits are
// inclusive and count bytes: a shortcut of 256 bytes passes, one of 257 is refused. An unset
// member passes.
std::optional<std::string> oversized_member(const state::Settings& settings) {
  const std::pair<const char*, const std::optional<std::string>*> shortcuts[] = {
      {"shortcut", &settings.shortcut},
      {"handsFreeShortcut", &settings.handsFreeShortcut},
      {"pasteLastShortcut", &settings.pasteLastShortcut},
      {"scratchpadShortcut", &settings.scratchpadShortcut},
      {"cancelShortcut", &settings.cancelShortcut}};
  for (const auto& [key, value] : shortcuts) {
    if (*value && (*value)->size() > max_shortcut_bytes) return std::string(key);
  }
  if (settings.inputDevice && settings.inputDevice->size() > max_device_name_bytes) {
    return std::string("inputDevice");
  }
  return std::nullopt;
}

// Checks presence, then the record's form, then its text lengths. A failure at any step refuses
// the call before the settings are touched.
std::expected<state::Settings, std::string> settings_argument(const shell::CommandCall& call) {
  if (!call.args.is_object() || !call.args.contains("settings")) {
    return std::unexpected(
        shell::invalid_argument_message(call.name, "settings", "missing required key"));
  }
  auto record = state::read_settings_value(call.args["settings"]);
  if (!record) {
    return std::unexpected(
        shell::invalid_argument_message(call.name, "settings", record.error().message));
  }
  if (auto key = oversized_member(*record)) {
    return std::unexpected(
        shell::invalid_argument_message(call.name, "settings", *key + ": text too long"));
  }
  return std::move(*record);
}

std::optional<state::Settings> page_base(CommandContext& context, std::string_view label) {
  // The record is copied out inside the callback, so the merge later works on its own copy and
  // holds no reference into the map. A label without an entry gives no base.
  return context.page_settings->with([&](auto& copies) -> std::optional<state::Settings> {
    const auto found = copies.find(label);
    if (found == copies.end()) return std::nullopt;
    return found->second;
  });
}

// cancelShortcut counts although reregister_shortcuts does not register it: its parse error is
// refreshed there. One changed member is enough to redo the whole set.
bool shortcuts_differ(const state::Settings& a, const state::Settings& b) {
  return a.shortcut != b.shortcut || a.handsFreeShortcut != b.handsFreeShortcut ||
         a.pasteLastShortcut != b.pasteLastShortcut ||
         a.scratchpadShortcut != b.scratchpadShortcut || a.cancelShortcut != b.cancelShortcut;
}

// uiLanguage is left out because react_to_change rebuilds the tray itself when the language
// changes.
bool tray_differs(const state::Settings& a, const state::Settings& b) {
  return a.languageHints != b.languageHints || a.activeLanguage != b.activeLanguage ||
         a.translateTo != b.translateTo;
}

// The bar's view names its key in the UI language, so a new language is a new view.
bool bar_differs(const state::Settings& a, const state::Settings& b) {
  return a.briselBar != b.briselBar || a.languageHints != b.languageHints ||
         a.activeLanguage != b.activeLanguage || a.holdKey != b.holdKey ||
         a.shortcut != b.shortcut || a.uiLanguage != b.uiLanguage;
}

// Brings every running part in line with what the save changed.
void react_to_change(CommandContext& context, state::AppState& state, const state::Settings& old,
                     const state::Settings& now) {
  if (old.uiLanguage != now.uiLanguage) {
    const auto code = resolve_ui_language(now.uiLanguage);
    // The language is put in force before the parts that show text are refreshed, and before the
    // bar is updated further down, whose view names its key in that language.
    state::set_current_ui_language(code);
    rebuild_tray_menu(context);
    title_windows(context.shell);
    context.overlay->follow_ui_language();
    (void)context.shell.emit("brisel://ui-language", support::json_quote(code));
  }
  if (shortcuts_differ(old, now)) reregister_shortcuts(context, now);
  // The hook may be empty, and then a changed mouse button needs nothing here.
  if (old.mouseButton != now.mouseButton && context.hooks.start_mouse_listener) {
    context.hooks.start_mouse_listener();
  }
  if (old.historyRetention != now.historyRetention) {
    state::change_history_retention(state.history, now.historyRetention);
  }
  if (tray_differs(old, now)) rebuild_tray_menu(context);
  if (bar_differs(old, now)) context.bar->update_briselbar(false);
  if (old.overlay != now.overlay) {
    size_overlay_window(context, now.overlay);
    (void)context.shell.emit("brisel://overlay-settings",
                             state::write_overlay_settings_json(now.overlay));
  }
  if (old.launchAtLogin != now.launchAtLogin) {
    // The settings are already saved at this point, so a failure is only logged and the page still
    // gets its snapshot.
    if (auto changed = context.shell.set_launch_at_login(now.launchAtLogin); !changed) {
      support::log_line("launch at login: " + changed.error());
    }
  }
}

shell::CommandResult update_settings(CommandContext& context, const shell::CommandCall& call) {
  auto incoming = settings_argument(call);
  if (!incoming) return std::unexpected(incoming.error());
  state::AppState& state = *context.state;
  const auto base = page_base(context, call.origin.window_label);
  // The merge runs inside the change, against the record change_settings hands in. Merging against
  // a copy read earlier could overwrite what the program changed in between.
  auto saved = state::change_settings(state, [&](state::Settings& settings) {
    settings = state::normalize_settings(merge_page_settings(base, settings, *incoming));
  });
  // After a failed save the running parts are not told of the new values, and the page gets the
  // error text instead of a snapshot.
  if (!saved) return std::unexpected(state::save_error_text(saved.error()));
  react_to_change(context, state, saved->before, saved->after);
  return respond_with_snapshot(context, call.origin.window_label);
}

}  // namespace

// Starts from the page's record, so a member missing from the list below takes the page's value
// even when only the program changed it. A new member of Settings therefore has to be added here.
// For maxDictationSeconds with base 60 and current 90, an incoming 60 gives 90, while an incoming
// 30 stays 30.
state::Settings merge_page_settings(const std::optional<state::Settings>& base,
                                    const state::Settings& current,
                                    const state::Settings& incoming) {
  if (!base) return incoming;
  state::Settings merged = incoming;
  // The type of the member pointer picks the merge_member overload. Reading through base is valid
  // here because the case without one has already returned.
  const auto member = [&](auto state::Settings::*field) {
    merge_member(merged.*field, (*base).*field, current.*field, incoming.*field);
  };
  member(&state::Settings::holdKey);
  member(&state::Settings::shortcut);
  member(&state::Settings::languageHints);
  member(&state::Settings::dictionary);
  member(&state::Settings::voiceCommands);
  member(&state::Settings::addTrailingSpace);
  member(&state::Settings::restoreClipboard);
  member(&state::Settings::playSounds);
  member(&state::Settings::launchAtLogin);
  member(&state::Settings::inputDevice);
  member(&state::Settings::maxDictationSeconds);
  member(&state::Settings::cleanup);
  member(&state::Settings::styles);
  member(&state::Settings::appContext);
  member(&state::Settings::snippets);
  member(&state::Settings::translateTo);
  member(&state::Settings::commandMode);
  member(&state::Settings::activeLanguage);
  member(&state::Settings::keepAudio);
  member(&state::Settings::overlay);
  member(&state::Settings::uiLanguage);
  member(&state::Settings::briselBar);
  member(&state::Settings::handsFreeShortcut);
  member(&state::Settings::pasteLastShortcut);
  member(&state::Settings::scratchpadShortcut);
  member(&state::Settings::cancelShortcut);
  member(&state::Settings::mouseButton);
  member(&state::Settings::muteAudio);
  member(&state::Settings::historyRetention);
  member(&state::Settings::autoLearn);
  member(&state::Settings::languagePrompts);
  member(&state::Settings::dismissedLanguages);
  return merged;
}

void reregister_shortcuts(CommandContext& context, const state::Settings& settings) {
  reregister_shortcuts(context.shell, shortcut_registry(), settings,
                       context.state->shortcut_errors);
}

void size_overlay_window(CommandContext& context, const state::OverlaySettings& overlay) {
  if (!context.shell.has_window("overlay")) return;
  // Only these three overlay settings affect the window's size.
  const auto size =
      shell::overlay_logical_size(overlay.textSize, overlay.maxLines, overlay.showLiveText);
  (void)context.shell.set_logical_size("overlay", size.width, size.height);
}

void register_settings_commands(shell::CommandRegistry& registry,
                                const support::SharedRef<CommandContext>& context) {
  // The handler holds its own share of the context, which keeps the context alive as long as the
  // handler exists.
  registry.add_sync("update_settings", [context](const shell::CommandCall& call) {
    return update_settings(*context, call);
  });
}

}  // namespace brisel::commands
