#include "learn/watcher.hpp"

#include <algorithm>
#include <memory>

#include "learn/corrections.hpp"
#include "learn/words.hpp"
#include "support/unicode_text.hpp"

namespace brisel::learn {

namespace {

constexpr std::size_t anchor_length = 24;

// Where the inserted text sits in the field, with the text on either side that finds it again.
struct Located {
  std::unique_ptr<platform::AccessibleField> field;
  std::size_t position = 0;
  std::u32string before;
  std::u32string after;
  // How many characters followed the insertion in the field when it was found.
  std::size_t tail = 0;
};

std::optional<Located> locate(const WatchDeps& deps, const std::u32string& inserted) {
  auto field = deps.accessibility.focused_field();
  if (!field || field->is_password()) {
    return std::nullopt;
  }
  const auto text = field->text();
  if (!text) {
    return std::nullopt;
  }
  const std::u32string value = characters(*text);
  const auto matches = find_char_matches(value, inserted);
  std::size_t position = 0;
  if (matches.size() == 1) {
    position = matches.front();
  } else if (const auto caret = field->caret(); !matches.empty() && caret) {
    position = nearest_match(matches, inserted.size(), *caret);
  } else {
    return std::nullopt;
  }
  const std::size_t before_start = position > anchor_length ? position - anchor_length : 0;
  const std::size_t after_start = position + inserted.size();
  return Located{.field = std::move(field),
                 .position = position,
                 .before = value.substr(before_start, position - before_start),
                 .after = value.substr(after_start, anchor_length),
                 .tail = value.size() - after_start};
}

// The text between the anchors in the field's new value; none when an anchor is gone.
std::optional<std::u32string> region_between(const Located& located, const std::u32string& value) {
  std::size_t start = 0;
  if (!located.before.empty()) {
    const auto anchors = find_char_matches(value, located.before);
    if (anchors.empty()) {
      return std::nullopt;
    }
    start = nearest_match(anchors, located.before.size(), located.position) + located.before.size();
  }
  std::size_t end = value.size();
  if (!located.after.empty()) {
    // The occurrence nearest to where the text that followed the insertion now begins, not
    // the first one: a short anchor such as the space after a dictation also occurs inside
    // it, and the first would cut the region at its first word.
    std::vector<std::size_t> ends;
    for (const std::size_t at : find_char_matches(value, located.after)) {
      if (at >= start) ends.push_back(at);
    }
    if (ends.empty()) {
      return std::nullopt;
    }
    const std::size_t expected = value.size() > located.tail ? value.size() - located.tail : 0;
    end = nearest_match(ends, 0, std::max(expected, start));
  }
  return value.substr(start, end - start);
}

enum class PollEnd : std::uint8_t { settled, superseded };

// Polls until the corrections settle; `current` holds the last text seen between the anchors.
PollEnd poll(const WatchDeps& deps, const Located& located, std::uint64_t generation,
             std::u32string& current, const std::u32string& inserted) {
  const auto started = deps.clock.monotonic_now();
  std::size_t stable = 0;
  while (std::chrono::duration_cast<std::chrono::seconds>(deps.clock.monotonic_now() - started) <=
         deps.timings.longest) {
    if (!deps.wait(deps.timings.poll) || deps.generation() != generation) {
      return PollEnd::superseded;
    }
    const auto focused = deps.accessibility.focused_field();
    const bool same = focused && focused->same_element(*located.field);
    const auto text = located.field->text();
    if (!text) {
      break;
    }
    const auto region = region_between(located, characters(*text));
    if (!region || support::trim_white_space(utf8(*region)).empty()) {
      break;
    }
    if (*region != current) {
      current = *region;
      stable = 0;
    } else {
      ++stable;
    }
    if (!same || (current != inserted && stable >= 2)) {
      break;
    }
  }
  return PollEnd::settled;
}

}  // namespace

std::vector<std::size_t> find_char_matches(std::u32string_view haystack,
                                           std::u32string_view needle) {
  std::vector<std::size_t> matches;
  if (needle.empty() || needle.size() > haystack.size()) {
    return matches;
  }
  for (std::size_t at = haystack.find(needle); at != std::u32string_view::npos;
       at = haystack.find(needle, at + 1)) {
    matches.push_back(at);
  }
  return matches;
}

std::size_t nearest_match(const std::vector<std::size_t>& matches, std::size_t length,
                          std::size_t caret) {
  const auto distance = [&](std::size_t match) {
    const std::size_t end = match + length;
    return end > caret ? end - caret : caret - end;
  };
  return *std::ranges::min_element(
      matches, [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
}

void learn_watcher(const WatchDeps& deps, const std::string& inserted, std::uint64_t generation) {
  if (!deps.wait(deps.timings.first_look) || deps.generation() != generation) {
    return;
  }
  const std::u32string inserted_chars = characters(inserted);
  const auto located = locate(deps, inserted_chars);
  if (!located) {
    return;
  }
  std::u32string current = inserted_chars;
  if (poll(deps, *located, generation, current, inserted_chars) == PollEnd::superseded ||
      current == inserted_chars) {
    return;
  }
  auto words = learned_corrections(inserted, utf8(current));
  if (!words.empty()) {
    deps.learned(std::move(words));
  }
}

}  // namespace brisel::learn
