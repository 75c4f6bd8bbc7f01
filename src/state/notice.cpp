/*
 * Puts two messages together with a separator that depends on the language; without a given
 * language, the current UI language decides.
 */
#include "state/notice.hpp"

#include "state/i18n.hpp"

namespace brisel::state {

std::string join_notice(std::string_view first, std::string_view second) {
  return join_notice_in(current_ui_language(), first, second);
}

std::string join_notice_in(std::string_view language, std::string_view first,
                           std::string_view second) {
  if (first.empty()) {
    return std::string(second);
  }
  // Codes are compared exactly, so a tag such as "zh-Hant" gets the space.
  const bool no_space = language == "ja" || language == "zh" || language == "zh-TW";
  std::string out(first);
  if (!no_space) {
    out.push_back(' ');
  }
  out.append(second);
  return out;
}

}  // namespace brisel::state
