/*
 * Gathers what the floating bar shows into one BarView and writes such a view as compact JSON.
 * build_bar_view fills the view from settings, the app and a hook first, and only then locks the
 * bar state to copy the live fields. The JSON writers work on that copy alone and touch no shared
 * state. Absent optional values are written as null, while a missing language choice is an empty
 * array.
 */
#include "feedback/briselbar.hpp"

#include <array>
#include <cstddef>

#include "state/i18n.hpp"
#include "state/settings_names.hpp"
#include "support/json.hpp"

namespace brisel::feedback {
namespace {

using support::Json;

// Indexed by the numeric value of ToastKind, so the order here must follow the enum. A value of 3
// or more makes at() throw std::out_of_range.
constexpr std::array<std::string_view, 3> toast_kind_names = {"learned", "language", "info"};

Json toast_json(const std::optional<Toast>& toast) {
  if (!toast) {
    return nullptr;
  }
  Json object = Json::object();
  object["id"] = toast->id;
  object["kind"] = toast_kind_name(toast->kind);
  object["text"] = toast->text;
  object["action"] = support::json_text_or_null(toast->action);
  return object;
}

Json place_json(const std::optional<BarPlace>& place) {
  if (!place) {
    return nullptr;
  }
  Json object = Json::object();
  object["x"] = place->x;
  object["y"] = place->y;
  object["width"] = place->width;
  object["height"] = place->height;
  return object;
}

// The label of the key that ends a dictation: the hold key, else the shortcut, else nothing.
std::string key_label(std::uint8_t hold_key_code, const state::Settings& settings) {
  // Codes count from 1 and HoldKey values from 0, so code 3 becomes HoldKey value 2. Code 0 and
  // codes above 5 fall through to the shortcut.
  if (hold_key_code >= 1 && hold_key_code <= 5) {
    return state::hold_key_label(static_cast<state::HoldKey>(hold_key_code - 1));
  }
  return state::shortcut_label(settings.shortcut.value_or(""));
}

std::vector<BarLanguage> bar_languages(const std::vector<std::string>& hints) {
  std::vector<BarLanguage> languages;
  // With fewer than two hints there is nothing to choose between, so the list stays empty. Two
  // hints give two entries, in the order of the settings.
  if (hints.size() < 2) {
    return languages;
  }
  for (const auto& code : hints) {
    languages.push_back({code, state::language_display_name(code)});
  }
  return languages;
}

}  // namespace

std::string_view toast_kind_name(ToastKind kind) {
  return toast_kind_names.at(static_cast<std::size_t>(kind));
}

std::string write_bar_position_json(state::BarPosition position) {
  return support::json_quote(state::enum_name(position));
}

std::string write_bar_view_json(const BarView& view) {
  Json languages = Json::array();
  for (const auto& language : view.languages) {
    Json entry = Json::object();
    entry["code"] = language.code;
    entry["label"] = language.label;
    languages.push_back(std::move(entry));
  }
  Json object = Json::object();
  object["enabled"] = view.enabled;
  object["hovering"] = view.hovering;
  object["expanded"] = view.expanded;
  object["dragging"] = view.dragging;
  object["position"] = state::enum_name(view.position);
  object["toast"] = toast_json(view.toast);
  object["languages"] = std::move(languages);
  object["activeLanguage"] = support::json_text_or_null(view.activeLanguage);
  object["keyLabel"] = view.keyLabel;
  object["canUndoAi"] = view.canUndoAi;
  object["place"] = place_json(view.place);
  return support::write_json_compact(object);
}

BarView Briselbar::build_bar_view() { return build_bar_view(services_.app.read_settings()); }

BarView Briselbar::build_bar_view(const state::Settings& settings) {
  BarView view;
  view.enabled = settings.briselBar.enabled;
  view.position = settings.briselBar.position;
  view.languages = bar_languages(settings.languageHints);
  view.activeLanguage = settings.activeLanguage;
  view.keyLabel = key_label(services_.app.hold_key_code(), settings);
  // An unset hook counts as "cannot undo". The hook runs before the lock below is taken, so it
  // does not run under this function's lock.
  view.canUndoAi = services_.hooks.can_undo_ai && services_.hooks.can_undo_ai();
  auto bar = lock_bar_state();
  view.hovering = bar->hovering;
  view.dragging = bar->dragging;
  view.toast = bar->toast;
  // A toast takes precedence over hovering: with both present, hovering is sent as true but
  // expanded as false.
  view.expanded = view.enabled && bar->hovering && !bar->toast;
  view.place = bar->place;
  return view;
}

}  // namespace brisel::feedback
