#pragma once

#include <string>
#include <string_view>

#include "platform/clipboard.hpp"

namespace brisel::state {

// "The clipboard kept changing while it was being read, so it was left as it is." in the current
// UI language (or in `language`): what the user is told of a clipboard that could not be used.
std::string clipboard_error_text(const platform::ClipboardError& error);
std::string clipboard_error_text_in(std::string_view language,
                                    const platform::ClipboardError& error);

// What happened, in English, for the log: the clipboard's own description of it.
std::string clipboard_error_log(const platform::ClipboardError& error);

// The table key of a fault's sentence ("error.clipboardKeptChanging").
std::string_view clipboard_fault_key(platform::ClipboardFault fault);

}  // namespace brisel::state
