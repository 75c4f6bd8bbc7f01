/*
 * Reads semantic versions and puts them in order without converting a number to an integer, so
 * parts of any length compare without overflow. Parsing checks the whole text first and rejects it
 * as a whole; the comparison then relies on what parsing ensured. The three core numbers decide,
 * and the pre-release counts only when they tie.
 */
#include "update/version.hpp"

#include <algorithm>
#include <vector>

namespace brisel::update {
namespace {

// The pieces are views into the parsed text, so a Version must not outlive it.
struct Version {
  std::vector<std::string_view> core;         // three numbers
  std::vector<std::string_view> pre_release;  // empty when none
};

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The callers' checks then reject them.
std::vector<std::string_view> dot_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

bool is_number(std::string_view piece) {
  return !piece.empty() && std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_plain_number(std::string_view piece) {
  return is_number(piece) && (piece.size() == 1 || piece.front() != '0');
}

bool is_identifier(std::string_view piece) {
  return !piece.empty() && std::ranges::all_of(piece, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<Version> parse(std::string_view text) {
  // The build part is cut off first because it may hold a dash itself: in "1.0.0+a-b" the dash
  // starts no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = dot_pieces(text.substr(plus + 1));
    if (!std::ranges::all_of(build, is_identifier)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version version;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = dot_pieces(text.substr(dash + 1));
    for (const auto piece : version.pre_release) {
      // "rc.01" fails on its leading zero, while "rc.0a" passes, being a word and not a number.
      if (!is_identifier(piece) || (is_number(piece) && !is_plain_number(piece)))
        return std::nullopt;
    }
  }
  version.core = dot_pieces(text.substr(0, dash));
  if (version.core.size() != 3 || !std::ranges::all_of(version.core, is_plain_number)) {
    return std::nullopt;
  }
  return version;
}

// Numbers of any length without leading zeros: the longer is the larger.
int compare_numbers(std::string_view a, std::string_view b) {
  // By text alone "9" would rank above "10"; the length settles it first, and equally long digits
  // order the same as text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// No pre-release ranks above any; numeric identifiers rank below words; a longer list ranks
// above its own prefix.
int compare_pre_release(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool a_number = is_number(a[i]);
    const bool b_number = is_number(b[i]);
    int order = 0;
    if (a_number && b_number) {
      order = compare_numbers(a[i], b[i]);
    } else if (a_number != b_number) {
      order = a_number ? -1 : 1;
    } else {
      const int text_order = a[i].compare(b[i]);
      order = text_order < 0 ? -1 : (text_order > 0 ? 1 : 0);
    }
    if (order != 0) return order;
  }
  // Reached when the shared pieces tie: "alpha" against "alpha.1" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool is_semantic_version(std::string_view text) { return parse(text).has_value(); }

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse(a);
  const auto right = parse(b);
  if (!left || !right) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (const int order = compare_numbers(left->core[i], right->core[i]); order != 0) return order;
  }
  return compare_pre_release(left->pre_release, right->pre_release);
}

}  // namespace brisel::update
