#include "state/settings_normalize.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "state/i18n.hpp"
#include "support/unicode_text.hpp"
#include "support/uuid.hpp"

namespace brisel::state {
namespace {

// Texts compared ignoring ASCII case: two texts are equal that way exactly when their
// ASCII-lowered forms are equal, so a hash set of those forms answers in constant time.
class AsciiCaseSet {
 public:
  // Adds the text; false when an equal one was added before.
  bool insert(std::string_view text) { return seen_.insert(support::ascii_lower(text)).second; }
  [[nodiscard]] bool contains(std::string_view text) const {
    return seen_.contains(support::ascii_lower(text));
  }

 private:
  std::unordered_set<std::string> seen_;
};

// Trims and lower-cases every entry, keeps those that `keep` accepts and that are not a
// duplicate (ignoring ASCII case) of an entry kept before.
template <class Keep>
std::vector<std::string> clean_codes(const std::vector<std::string>& codes, Keep keep) {
  std::vector<std::string> kept;
  AsciiCaseSet seen;
  for (const auto& code : codes) {
    std::string cleaned = support::to_lower(support::trim_white_space(code));
    if (keep(cleaned) && seen.insert(cleaned)) {
      kept.push_back(std::move(cleaned));
    }
  }
  return kept;
}

std::vector<std::string> clean_dictionary(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  AsciiCaseSet seen;
  for (const auto& word : words) {
    if (kept.size() == max_dictionary_words) {
      break;  // later words could only be cut off
    }
    const std::string_view trimmed = support::trim_white_space(word);
    if (trimmed.empty() || support::count_characters(trimmed) > max_dictionary_word_characters ||
        !seen.insert(trimmed)) {
      continue;
    }
    kept.emplace_back(trimmed);
  }
  return kept;
}

std::string join_words(std::string_view text) {
  std::string joined;
  for (const auto piece : support::split_white_space(text)) {
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += piece;
  }
  return joined;
}

// The snippet brought within bounds, or none when it must be dropped. Duplicates are checked
// by the caller.
// The text is cut to its limit before its trailing white space goes, so that a cut inside a
// run of white space leaves none behind and a second normalisation changes nothing.
std::optional<Snippet> repair_snippet(const Snippet& snippet) {
  const auto cut = support::first_characters(snippet.text, max_snippet_text_characters);
  Snippet repaired{snippet.id, join_words(snippet.trigger),
                   std::string(support::trim_trailing_white_space(cut))};
  const std::size_t trigger_length = support::count_characters(repaired.trigger);
  if (trigger_length < 1 || trigger_length > max_trigger_characters ||
      support::is_blank(repaired.text)) {
    return std::nullopt;
  }
  return repaired;
}

std::vector<Snippet> clean_snippets(const std::vector<Snippet>& snippets) {
  std::vector<Snippet> kept;
  std::unordered_set<std::string> triggers;  // lower-cased triggers of the kept snippets
  for (const auto& snippet : snippets) {
    if (kept.size() == max_snippets) {
      break;  // later snippets could only be cut off
    }
    auto repaired = repair_snippet(snippet);
    if (!repaired || !triggers.insert(support::to_lower(repaired->trigger)).second) {
      continue;
    }
    if (support::is_blank(repaired->id)) {
      repaired->id = support::new_uuid_v4();
    }
    kept.push_back(std::move(*repaired));
  }
  return kept;
}

std::optional<std::string> clean_active_language(const std::optional<std::string>& active,
                                                 const std::vector<std::string>& hints) {
  if (!active) {
    return std::nullopt;
  }
  std::string cleaned = support::to_lower(support::trim_white_space(*active));
  if (std::find(hints.begin(), hints.end(), cleaned) == hints.end()) {
    return std::nullopt;
  }
  return cleaned;
}

}  // namespace

Settings normalize_settings(Settings record) {
  record.overlay.textSize = std::clamp<std::uint8_t>(record.overlay.textSize, 11, 24);
  record.overlay.maxLines = std::clamp<std::uint8_t>(record.overlay.maxLines, 1, 8);
  if (record.uiLanguage) {
    record.uiLanguage = normalize_language_code(*record.uiLanguage);
  }
  for (auto* shortcut : {&record.shortcut, &record.handsFreeShortcut, &record.pasteLastShortcut,
                         &record.scratchpadShortcut, &record.cancelShortcut}) {
    *shortcut = trim_optional(*shortcut);
  }
  record.dismissedLanguages = clean_codes(record.dismissedLanguages, is_language_code_shape);
  record.languageHints = clean_codes(record.languageHints, [](const std::string& code) {
    return !code.empty() && code.size() <= 8;
  });
  record.dictionary = clean_dictionary(record.dictionary);
  if (record.holdKey == HoldKey::ctrlWin) {
    record.holdKey = HoldKey::fn;
  }
  if (record.inputDevice && support::is_blank(*record.inputDevice)) {
    record.inputDevice.reset();
  }
  record.maxDictationSeconds = std::clamp<std::uint64_t>(record.maxDictationSeconds, 30, 3600);
  record.snippets = clean_snippets(record.snippets);
  record.translateTo = support::to_lower(support::trim_white_space(record.translateTo));
  if (!is_language_code_shape(record.translateTo)) {
    record.translateTo = "en";
  }
  record.activeLanguage = clean_active_language(record.activeLanguage, record.languageHints);
  return record;
}

std::optional<std::string> trim_optional(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  const std::string_view trimmed = support::trim_white_space(*text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

bool is_language_code_shape(std::string_view text) {
  return text.size() >= 2 && text.size() <= 8 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || c == '-';
         });
}

std::vector<std::string> drop_known_words(const std::vector<std::string>& candidates,
                                          const std::vector<std::string>& known) {
  AsciiCaseSet known_words;
  for (const auto& word : known) {
    known_words.insert(word);
  }
  std::vector<std::string> unknown;
  std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(unknown),
               [&](const std::string& word) { return !known_words.contains(word); });
  return unknown;
}

}  // namespace brisel::state
