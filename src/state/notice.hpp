#pragma once

#include <string>
#include <string_view>

namespace brisel::state {

// Two user messages as one: joined by a space, or directly in the UI languages that write
// without spaces between sentences (ja, zh, zh-TW). An empty first message gives the second.
std::string join_notice(std::string_view first, std::string_view second);

// The same for messages in `language` rather than in the current UI language.
std::string join_notice_in(std::string_view language, std::string_view first,
                           std::string_view second);

}  // namespace brisel::state
