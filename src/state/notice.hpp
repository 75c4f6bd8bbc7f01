#pragma once

#include <string>
#include <string_view>

namespace brisel::state {

// Joins two user messages: a space between them, none when the current UI language is written
// without spaces (ja, zh, zh-TW). An empty first message gives the second alone.
std::string join_notice(std::string_view first, std::string_view second);

}  // namespace brisel::state
