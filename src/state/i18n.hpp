#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "state/settings.hpp"

namespace brisel::state {

// The 26 UI languages, in the order of the language list.
inline constexpr std::array<std::string_view, 26> ui_language_codes = {
    "en", "es", "ar", "ko", "ja", "zh", "zh-TW", "de", "fr", "it", "pt", "tr", "he",
    "el", "fi", "no", "hu", "da", "sv", "pl",    "nl", "vi", "ru", "uk", "id", "th"};

using TextArgs = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The text of an i18n key in the current UI language, else in English, else the key itself.
std::string t(std::string_view key);

// `t`, then every "{name}" replaced by its value, pair by pair in the order given.
std::string t_args(std::string_view key, TextArgs args);

// `t` and `t_args` in a given language rather than the current one: "en" for the log.
std::string t_in(std::string_view language, std::string_view key);
std::string t_args_in(std::string_view language, std::string_view key, TextArgs args);

// The text between the Unicode isolates FSI and PDI, so that a name written in another
// direction than the sentence around it (a key name, a path, a message of a library, in an
// Arabic or Hebrew sentence) keeps its own order and takes its neighbours' punctuation with it
// nowhere. Invisible where both directions agree. The name's own embedding, override and isolate
// characters are dropped, so that nothing in it reaches past the isolate.
std::string isolate(std::string_view text);

// Whether a UI language is written from right to left (Arabic, Hebrew).
bool is_right_to_left(std::string_view language);

std::string current_ui_language();
void set_current_ui_language(std::string_view code);

// One of the 26 codes for a language tag ("en_GB" -> "en", "zh-Hant" -> "zh-TW"), or none.
std::optional<std::string> normalize_language_code(std::string_view tag);

// The first of the user's preferred languages that is a UI language, or "en". Computed once.
std::string system_ui_language();

// The same choice over a given list of tags, in order of preference.
std::string ui_language_from_tags(std::span<const std::string> tags);

// The native name of a speech language ("vi" -> "Tiếng Việt"); other codes upper-cased.
std::string language_display_name(std::string_view code);

// The label of the dictation key as overlay and bar show it. Never asked for `off`.
std::string hold_key_label(HoldKey key);

// A shortcut as the settings hold it, in X11's key names: "Cmd+Ctrl+V" is "Super+Ctrl+V". The
// shortcut reader takes the Mac's names (and the stored defaults use them), but the keys of this
// desktop are not called so. Other parts stay as written.
std::string shortcut_label(std::string_view shortcut);

}  // namespace brisel::state
