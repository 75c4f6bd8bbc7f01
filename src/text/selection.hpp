#pragma once

#include <expected>
#include <optional>
#include <string>

#include "text/insertion.hpp"

namespace brisel::text {

// The text selected in the focused window, read by a synthetic copy while the user's clipboard
// is kept and put back. None when nothing is selected or the selection is only white space;
// failure carries the message for the user. Holds the clipboard's turn. Blocking.
std::expected<std::optional<std::string>, std::string> capture_selection(text::TextIo& io);

// The marker written to the clipboard before the copy: U+2063, "parlwise-brisel-" and a new
// random UUID.
std::string new_sentinel();

}  // namespace brisel::text
