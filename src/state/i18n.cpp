/*
 * Looks up the texts of the user interface and works out which language they are shown in. The
 * tables are parsed from embedded JSON on first use and stay unchanged, while the current language
 * is a separate value behind a lock. A text is looked for in the wanted language, then in English,
 * and then the key itself stands in, after which named arguments are filled in. Language tags from
 * the system or a caller are reduced to one of the known codes. The labels of shortcuts and hold
 * keys are built here too, with care for right-to-left languages.
 */
#include "state/i18n.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "state/locale_tables.hpp"
#include "support/json.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"

namespace brisel::state {
namespace {

// Lets the maps be searched with a string_view without building a std::string; this needs both the
// transparent hash and std::equal_to<>.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using Table = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;
using Translations = std::unordered_map<std::string, Table, StringHash, std::equal_to<>>;

// One value that is not a string rejects the whole table, so a language is loaded either
// completely or not at all.
std::expected<Table, std::string> parse_table(std::string_view text) {
  auto json = support::parse_json(text);
  if (!json) {
    return std::unexpected(json.error().message);
  }
  if (!json->is_object()) {
    return std::unexpected("the table is not a JSON object");
  }
  Table table;
  for (const auto& [key, value] : json->items()) {
    if (!value.is_string()) {
      return std::unexpected("the value of \"" + key + "\" is not a string");
    }
    table.emplace(key, value.get<std::string>());
  }
  return table;
}

std::optional<std::string_view> embedded_table(std::string_view code) {
  const std::string name = std::string(code) + ".json";
  const auto tables = embedded::locale_tables();
  const auto found = std::find_if(tables.begin(), tables.end(),
                                  [&](const support::EmbeddedFile& f) { return f.name == name; });
  if (found == tables.end()) {
    return std::nullopt;
  }
  return found->bytes;
}

// A table that is missing or does not parse is logged and stored empty, so that language falls
// back to English text by text instead of stopping the program.
Translations load_translations() {
  Translations translations;
  for (const auto code : ui_language_codes) {
    const auto text = embedded_table(code);
    auto table = text ? parse_table(*text) : std::unexpected(std::string("the table is missing"));
    if (!table) {
      support::log_line("translations for " + std::string(code) + ": " + table.error());
      translations.emplace(std::string(code), Table{});
      continue;
    }
    translations.emplace(std::string(code), std::move(*table));
  }
  return translations;
}

// The tables are const once loaded, so lookups read them without a lock.
const Translations& translations() {
  // A function-local static is initialised exactly once; concurrent first callers wait.
  static const Translations loaded = load_translations();
  return loaded;
}

// Guards current_language, which one thread may replace while others read it.
std::shared_mutex language_mutex;
std::string current_language = "en";

// The returned view points into the static tables, so it stays valid after the call.
std::optional<std::string_view> lookup(std::string_view language, std::string_view key) {
  const auto& all = translations();
  const auto table = all.find(language);
  if (table == all.end()) {
    return std::nullopt;
  }
  const auto text = table->second.find(key);
  if (text == table->second.end()) {
    return std::nullopt;
  }
  return text->second;
}

std::string_view trim_ascii_space(std::string_view text) {
  // The cast matters: std::isspace is undefined for the negative values that bytes of non-ASCII
  // text can have as char.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Answers at least one part, as an empty text gives one empty part, and keeps empty parts between
// separators. The callers rely on this when they take front(). The parts are views, so the text
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// A script in the tag outranks its region: "zh-hans-hk" gives "zh", while "zh-hk" gives "zh-TW".
// With neither a script nor one of the three regions the answer is "zh".
std::string zh_candidate(const std::string& tag, const std::vector<std::string_view>& subtags) {
  if (tag.find("hans") != std::string::npos) {
    return "zh";
  }
  if (tag.find("hant") != std::string::npos) {
    return "zh-TW";
  }
  const bool traditional_region =
      std::any_of(subtags.begin() + 1, subtags.end(),
                  [](std::string_view s) { return s == "tw" || s == "hk" || s == "mo"; });
  return traditional_region ? "zh-TW" : "zh";
}

// Expects a tag already in lower case with hyphens, as normalize_language_code makes it. The
// region is dropped except for Chinese, so "de-at" gives "de", and older or variant codes are
// mapped to the one in use. The result is only a candidate: the caller still checks it against the
// known languages.
std::string language_candidate(const std::string& tag) {
  const auto subtags = split(tag, '-');
  const std::string primary(subtags.front());
  if (primary.size() != 2) {
    return primary;
  }
  if (primary == "zh") {
    return zh_candidate(tag, subtags);
  }
  if (primary == "nb" || primary == "nn" || primary == "no") {
    return "no";
  }
  if (primary == "iw") {
    return "he";
  }
  if (primary == "in") {
    return "id";
  }
  return primary;
}

// A POSIX locale name ("de_AT.UTF-8@euro") as a language tag ("de_AT"); "C" and "POSIX" name
// no language.
std::string locale_to_tag(std::string_view locale) {
  // The cut comes before the comparison, so "C.UTF-8" also counts as "C".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") {
    return {};
  }
  return std::string(locale);
}

// The order is the priority: the entries of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG. A "C"
// locale stays in the list as an empty tag, which ui_language_from_tags takes as a request for
// English.
std::vector<std::string> preferred_tags_from_environment() {
  std::vector<std::string> tags;
  if (const char* language = std::getenv("LANGUAGE"); language != nullptr) {
    for (const auto part : split(language, ':')) {
      if (!part.empty()) {
        tags.push_back(locale_to_tag(part));
      }
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      tags.push_back(locale_to_tag(value));
    }
  }
  return tags;
}

}  // namespace

std::string t(std::string_view key) { return t_in(current_ui_language(), key); }

std::string t_args(std::string_view key, TextArgs args) {
  return t_args_in(current_ui_language(), key, args);
}

// A key that no table has comes back as the text itself, so a missing translation shows up as its
// key and not as an empty label.
std::string t_in(std::string_view language, std::string_view key) {
  if (const auto text = lookup(language, key)) {
    return std::string(*text);
  }
  if (const auto text = lookup("en", key)) {
    return std::string(*text);
  }
  return std::string(key);
}

namespace {

// U+202A..U+202E (embeddings, overrides, their end) and U+2066..U+2069 (isolates and their end),
// each three bytes in UTF-8: E2 80 AA..AE and E2 81 A6..A9.
std::size_t directional_control_at(std::string_view text, std::size_t at) {
  if (text.size() - at < 3 || text[at] != '\xE2') {
    return 0;
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  const bool embedding = second == 0x80 && third >= 0xAA && third <= 0xAE;
  const bool isolating = second == 0x81 && third >= 0xA6 && third <= 0xA9;
  return embedding || isolating ? 3 : 0;
}

}  // namespace

std::string isolate(std::string_view text) {
  // A name's own direction controls are left out: a closing one would end the isolate early and
  // an opening one would turn the rest of the sentence around.
  std::string isolated = "\u2068";
  // Six bytes for the two isolate marks, three each in UTF-8.
  isolated.reserve(text.size() + 6);
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t control = directional_control_at(text, at); control > 0) {
      at += control;
      continue;
    }
    isolated += text[at++];
  }
  return isolated + "\u2069";
}

// Replaces every occurrence of each placeholder: "Could not save {file}" with file "a.json" gives
// "Could not save a.json". The search goes on behind the placeholder in the old text, so a value
// that contains its own placeholder cannot make the loop run forever.
std::string t_args_in(std::string_view language, std::string_view key, TextArgs args) {
  std::string text = t_in(language, key);
  for (const auto& [name, value] : args) {
    const std::string placeholder = "{" + std::string(name) + "}";
    std::string replaced;
    std::size_t start = 0;
    for (auto found = text.find(placeholder); found != std::string::npos;
         found = text.find(placeholder, start)) {
      replaced.append(text, start, found - start).append(value);
      start = found + placeholder.size();
    }
    replaced.append(text, start);
    text = std::move(replaced);
  }
  return text;
}

// Returns a copy, since a reference would be read after the lock is released.
std::string current_ui_language() {
  std::shared_lock lock(language_mutex);
  return current_language;
}

// The code is stored as given; one without a table makes the texts fall back to English.
void set_current_ui_language(std::string_view code) {
  std::unique_lock lock(language_mutex);
  current_language = std::string(code);
}

std::optional<std::string> normalize_language_code(std::string_view tag) {
  std::string normalized = support::ascii_lower(trim_ascii_space(tag));
  std::replace(normalized.begin(), normalized.end(), '_', '-');
  if (normalized.empty()) {
    return std::nullopt;
  }
  // Lowered again because a candidate such as "zh-TW" has capitals. The comparison ignores case,
  // but the answer has the spelling of the known code.
  const std::string candidate = support::ascii_lower(language_candidate(normalized));
  for (const auto code : ui_language_codes) {
    if (support::ascii_lower(code) == candidate) {
      return std::string(code);
    }
  }
  return std::nullopt;
}

// Tags of unknown languages are passed over, but an empty tag ends the search with English, even
// when later tags name a known language.
std::string ui_language_from_tags(std::span<const std::string> tags) {
  for (const auto& tag : tags) {
    if (tag.empty()) {
      return "en";
    }
    if (auto code = normalize_language_code(tag)) {
      return *code;
    }
  }
  return "en";
}

std::string system_ui_language() {
  // Worked out once, so later changes to the environment have no effect.
  static const std::string language = ui_language_from_tags(preferred_tags_from_environment());
  return language;
}

std::string language_display_name(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"en", "English"},  {"ko", "한국어"},   {"ja", "日本語"},     {"zh", "中文"},
      {"es", "Español"},  {"fr", "Français"}, {"de", "Deutsch"},    {"pt", "Português"},
      {"it", "Italiano"}, {"ru", "Русский"},  {"vi", "Tiếng Việt"}, {"id", "Bahasa Indonesia"},
      {"hi", "हिन्दी"},    {"ar", "العربية"},  {"nl", "Nederlands"}, {"tr", "Türkçe"},
      {"pl", "Polski"},   {"th", "ไทย"},
  };
  for (const auto& [known, name] : names) {
    if (known == code) {
      return std::string(name);
    }
  }
  // A code without an entry is shown in capitals, so "xx" becomes "XX".
  std::string upper(code);
  for (auto& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

// Renames the modifier keys part by part and leaves all else as written, including the spaces
// around a name: "Cmd + k" becomes "Super + k".
std::string shortcut_label(std::string_view shortcut) {
  static constexpr std::pair<std::string_view, std::string_view> x11_names[] = {
      {"cmd", "Super"},
      {"command", "Super"},
      {"meta", "Super"},
      {"win", "Super"},
      {"option", "Alt"},
      {"cmdorctrl", "Ctrl"},
      {"commandorcontrol", "Ctrl"},
  };
  std::string label;
  std::size_t start = 0;
  while (true) {
    // The last part has no '+' behind it; std::min turns npos into the end of the text, which also
    // ends the loop below.
    const std::size_t end = std::min(shortcut.find('+', start), shortcut.size());
    const std::string_view part = shortcut.substr(start, end - start);
    const std::string_view name = support::trim_white_space(part);
    const std::string lower = support::ascii_lower(name);
    const auto* x11 = std::find_if(std::begin(x11_names), std::end(x11_names),
                                   [&](const auto& entry) { return entry.first == lower; });
    if (x11 == std::end(x11_names)) {
      label += part;
    } else {
      // The trimmed name is a view into the part, so the pointer difference is the number of white
      // space bytes before it.
      const auto before = static_cast<std::size_t>(name.data() - part.data());
      label.append(part.substr(0, before))
          .append(x11->second)
          .append(part.substr(before + name.size()));
    }
    if (end == shortcut.size()) {
      return label;
    }
    label += '+';
    start = end + 1;
  }
}

bool is_right_to_left(std::string_view language) { return language == "ar" || language == "he"; }

namespace {

// "Right Ctrl". The pages isolate the label in their sentences, and an isolate takes the
// direction of its first letter: in a right-to-left language the key's Latin name is isolated
// here too, so that the label keeps the language's direction and its words their order.
std::string right_key_label(std::string_view key) {
  // Read once, so that the choice to isolate and the sentence use the same language even if it is
  // changed in between.
  const std::string language = current_ui_language();
  const std::string name = is_right_to_left(language) ? isolate(key) : std::string(key);
  return t_args_in(language, "key.right", {{"key", name}});
}

}  // namespace

std::string hold_key_label(HoldKey key) {
  // X11 keyboards name these keys Alt, Super and Ctrl.
  switch (key) {
    case HoldKey::fn:
      return "fn";
    case HoldKey::rightOption:
      return right_key_label("Alt");
    case HoldKey::rightCommand:
      return right_key_label("Super");
    case HoldKey::rightControl:
      return right_key_label("Ctrl");
    case HoldKey::ctrlWin:
      return "Ctrl + Win";
    // With the key off the label is empty.
    case HoldKey::off:
      break;
  }
  return {};
}

}  // namespace brisel::state
