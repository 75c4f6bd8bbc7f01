#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "text/insertion.hpp"

namespace brisel::text {

// Where the words as spoken went: replaced in place, or left on the clipboard.
enum class RevertOutcome : std::uint8_t { reverted, copied };

struct RevertTimings {
  // The bar's undo gives the focus back to the receiving application just before it starts.
  std::chrono::milliseconds focus_settle{200};
  // Between Ctrl+Z and the paste, so that the application has applied the undo.
  std::chrono::milliseconds after_undo{150};
};

// Replaces the cleaned-up text in the receiving application by `unpolished`: Ctrl+Z, then a
// paste. When another application than `app_name` (or this program, or one without a safe undo
// chord, such as a terminal) is in front, the text only goes to the clipboard. Failure carries the
// message to show. Blocking.
std::expected<RevertOutcome, std::string> revert_ai_edit_in_app(
    TextIo& io, const std::string& unpolished, const std::optional<std::string>& app_name,
    bool restore_clipboard, const RevertTimings& timings = {});

}  // namespace brisel::text
