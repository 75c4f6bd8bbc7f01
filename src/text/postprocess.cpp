#include "text/postprocess.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "support/unicode_text.hpp"

namespace brisel::text {
namespace {

bool is_phrase_separator(char32_t c) {
  if (c < 0x80) {
    const bool ascii_punct = c > 0x20 && c < 0x7F && !(c >= U'0' && c <= U'9') &&
                             !(c >= U'a' && c <= U'z') && !(c >= U'A' && c <= U'Z');
    if (ascii_punct && c != U'#' && c != U'@') {
      return true;
    }
  }
  constexpr std::array<char32_t, 5> marks{U'\u3002', U'\u3001', U'\uFF01', U'\uFF1F', U'\u2026'};
  return std::ranges::find(marks, c) != marks.end() || support::is_white_space(c);
}

VoiceCommandRule make_rule(const std::string& pattern, std::string replacement) {
  // The patterns are fixed; one failing to compile is a programming error caught by the tests.
  auto regex = text::Regex::compile(pattern, false);
  return VoiceCommandRule{std::move(*regex), std::move(replacement)};
}

// The trigger's words as a pattern: each word matched literally, words apart by any white
// space, and a word boundary at an end that is a word character.
std::optional<std::string> trigger_pattern(std::string_view trigger) {
  const auto trimmed = support::trim_white_space(trigger);
  std::string pattern;
  std::size_t offset = 0;
  bool any_word = false;
  while (offset < trimmed.size()) {
    const std::size_t start = offset;
    if (support::is_white_space(support::next_char(trimmed, offset))) {
      continue;
    }
    std::size_t end = offset;
    while (end < trimmed.size()) {
      std::size_t next = end;
      if (support::is_white_space(support::next_char(trimmed, next))) {
        break;
      }
      end = next;
    }
    pattern.append(any_word ? "\\s+" : "").append(text::escape(trimmed.substr(start, end - start)));
    any_word = true;
    offset = end;
  }
  if (!any_word) {
    return std::nullopt;
  }
  std::size_t first_end = 0;
  const bool word_start = support::is_word_char(support::next_char(trimmed, first_end));
  const bool word_end = support::is_word_char(support::last_char(trimmed));
  const std::string& boundary = text::word_boundary();
  return (word_start ? boundary : std::string()) + pattern + (word_end ? boundary : std::string());
}

// The text composed (NFC) one grapheme cluster at a time, and where each cluster begins in the
// composed text and in the text itself. Composition never joins two clusters, so the clusters
// of the composed text are the composed clusters.
struct ComposedText {
  std::string text;
  std::vector<std::size_t> starts;         // ascending, ending with text.size()
  std::vector<std::size_t> source_starts;  // the same clusters in the text as given
};

ComposedText compose_by_cluster(std::string_view text) {
  ComposedText composed;
  composed.source_starts = support::grapheme_boundaries(text);
  if (std::string as_one = support::to_nfc(text); as_one == text) {
    // Composed already, as dictated text nearly always is.
    composed.text = std::move(as_one);
    composed.starts = composed.source_starts;
    return composed;
  }
  composed.starts.reserve(composed.source_starts.size());
  composed.starts.push_back(0);
  for (std::size_t i = 1; i < composed.source_starts.size(); ++i) {
    const auto begin = composed.source_starts[i - 1];
    composed.text += support::to_nfc(text.substr(begin, composed.source_starts[i] - begin));
    composed.starts.push_back(composed.text.size());
  }
  return composed;
}

// Which cluster begins at `offset` of the composed text; none inside a cluster.
std::optional<std::size_t> cluster_at(const ComposedText& composed, std::size_t offset) {
  const auto found = std::ranges::lower_bound(composed.starts, offset);
  if (found == composed.starts.end() || *found != offset) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - composed.starts.begin());
}

// Every match of the trigger's pattern that covers whole grapheme clusters replaced: the text
// and the trigger are compared composed, so that an accent typed apart matches the same accent
// typed as one character, and a match that would split an emoji sequence (a thumbs-up taken from
// a thumbs-up with a skin tone) or a letter from its accent is no match. The clusters around
// the matches stay as they were given. A text the engine cannot search comes back unchanged.
std::string replace_whole_clusters(const std::string& text, const text::Regex& regex,
                                   std::string_view replacement) {
  const auto composed = compose_by_cluster(text);
  std::string out;
  std::size_t copied = 0;  // in the text as given
  std::size_t from = 0;    // in the composed text
  while (from < composed.text.size()) {
    const auto found = regex.find(composed.text, from);
    if (!found) {
      return text;
    }
    if (!*found) {
      break;
    }
    const auto [start, end] = **found;
    const auto first = cluster_at(composed, start);
    const auto last = cluster_at(composed, end);
    if (!first || !last || end == start) {
      if (start >= composed.text.size()) {
        break;
      }
      // Looked for again from the next character: a match of whole clusters may start inside.
      from = start;
      support::next_char(composed.text, from);
      continue;
    }
    out.append(text, copied, composed.source_starts[*first] - copied).append(replacement);
    copied = composed.source_starts[*last];
    from = end;
  }
  out.append(text, copied);
  return out;
}

}  // namespace

// Both heads match what "[,;:]?\s*" would (a command starts with a non-space character, so
// giving white space back never helps) but start only at a mark, where the previous match
// ended (\G), or at the first character of a run of white space, never inside one: a match
// from inside a run would start later than the one from its first character. Without that,
// each of n spaces in a row starts a scan of the rest of the run: quadratic time.
constexpr std::string_view command_head = "(?:[,;:]|\\G|(?<!\\s))\\s*+";

std::string spaced_command_regex(std::string_view words) {
  return "(?i)" + std::string(command_head) + text::word_boundary() + "(?:" + std::string(words) +
         ")" + text::word_boundary() + "[.,;:!]?\\s*";
}

std::string unspaced_command_regex(std::string_view words) {
  return std::string(command_head) + "(?:" + std::string(words) + ")[.,;:!]?\\s*";
}

const std::vector<VoiceCommandRule>& build_voice_command_rules() {
  static const std::vector<VoiceCommandRule> rules = [] {
    std::vector<VoiceCommandRule> built;
    built.push_back(make_rule(spaced_command_regex("new paragraph"), "\n\n"));
    built.push_back(make_rule(spaced_command_regex("new line|line break"), "\n"));
    built.push_back(make_rule(unspaced_command_regex("새\\s?문단"), "\n\n"));
    built.push_back(make_rule(unspaced_command_regex("줄\\s?바꿈"), "\n"));
    return built;
  }();
  return rules;
}

std::string apply_voice_commands(std::string_view text, bool enabled) {
  const auto trimmed = support::trim_white_space(text);
  if (!enabled || trimmed.empty()) {
    return std::string(trimmed);
  }
  std::string current(trimmed);
  for (const auto& rule : build_voice_command_rules()) {
    current = rule.regex.replace_all_literal(current, rule.replacement);
  }
  return std::string(support::trim_spaces_tabs(current));
}

std::string_view next_phrase_word(std::string_view text, std::size_t& offset) {
  while (offset < text.size()) {
    std::size_t next = offset;
    if (!is_phrase_separator(support::next_char(text, next))) {
      break;
    }
    offset = next;
  }
  const std::size_t start = offset;
  while (offset < text.size()) {
    std::size_t next = offset;
    if (is_phrase_separator(support::next_char(text, next))) {
      break;
    }
    offset = next;
  }
  return text.substr(start, offset - start);
}

std::string normalize_phrase(std::string_view text) {
  const std::string composed = support::to_nfc(text);
  std::string out;
  std::size_t offset = 0;
  for (auto word = next_phrase_word(composed, offset); !word.empty();
       word = next_phrase_word(composed, offset)) {
    if (!out.empty()) {
      out.push_back(' ');
    }
    out.append(word);
  }
  return out;
}

std::string expand_snippets(std::string_view text, const std::vector<state::Snippet>& snippets) {
  std::vector<const state::Snippet*> candidates;
  for (const auto& snippet : snippets) {
    if (!support::trim_white_space(snippet.trigger).empty()) {
      candidates.push_back(&snippet);
    }
  }
  std::ranges::stable_sort(candidates, [](const auto* a, const auto* b) {
    return support::count_characters(a->trigger) > support::count_characters(b->trigger);
  });
  std::string out(text);
  for (const auto* snippet : candidates) {
    const auto pattern = trigger_pattern(support::to_nfc(snippet->trigger));
    if (!pattern) {
      continue;
    }
    const auto regex = text::Regex::compile(*pattern, true);
    if (!regex) {
      continue;
    }
    out = replace_whole_clusters(out, *regex, snippet->text);
  }
  return out;
}

}  // namespace brisel::text
