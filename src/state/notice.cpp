#include "state/notice.hpp"

#include "state/i18n.hpp"

namespace brisel::state {

std::string join_notice(std::string_view first, std::string_view second) {
  if (first.empty()) {
    return std::string(second);
  }
  const std::string language = current_ui_language();
  const bool without_spaces = language == "ja" || language == "zh" || language == "zh-TW";
  std::string joined(first);
  if (!without_spaces) {
    joined += ' ';
  }
  joined += second;
  return joined;
}

}  // namespace brisel::state
