#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/settings.hpp"
#include "text/text_regex.hpp"

namespace brisel::text {

// One spoken line-break command: the pattern and the text it becomes.
struct VoiceCommandRule {
  text::Regex regex;
  std::string replacement;
};

// The rules in the order they are applied; built once, on first use, for the whole process.
const std::vector<VoiceCommandRule>& build_voice_command_rules();

// One rule's pattern from the whole-word, case-insensitive template and from the template for
// scripts written without spaces between words.
std::string spaced_command_regex(std::string_view words);
std::string unspaced_command_regex(std::string_view words);

// The trimmed text with every spoken line-break command replaced, when enabled.
std::string apply_voice_commands(std::string_view text, bool enabled);

// The words of a phrase, composed (NFC), joined by single spaces: white space, ASCII punctuation
// (but "#" and "@") and a few CJK marks separate words. No case folding.
std::string normalize_phrase(std::string_view text);

// The next word of `text` from `offset` on, moving `offset` past it; empty at the end.
std::string_view next_phrase_word(std::string_view text, std::size_t& offset);

// Every snippet trigger in the text replaced by the snippet's text, longest triggers first. A
// trigger matches whole grapheme clusters only, compared composed (NFC).
std::string expand_snippets(std::string_view text, const std::vector<state::Snippet>& snippets);

}  // namespace brisel::text
