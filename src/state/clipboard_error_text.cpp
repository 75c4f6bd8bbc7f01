/*
 * Turns a clipboard fault into a sentence by way of its key in the text table. The user gets that
 * sentence in the UI language, while the log prefers the error's own detail.
 */
#include "state/clipboard_error_text.hpp"

#include "state/i18n.hpp"

namespace brisel::state {

// The switch has no default: closing leaves it by break and shares the last return with a value
// that has no case.
std::string_view clipboard_fault_key(platform::ClipboardFault fault) {
  using platform::ClipboardFault;
  switch (fault) {
    case ClipboardFault::unavailable:
      return "error.clipboardUnavailable";
    case ClipboardFault::kept_changing:
      return "error.clipboardKeptChanging";
    case ClipboardFault::refused:
      return "error.clipboardRefused";
    case ClipboardFault::taken:
      return "error.clipboardTaken";
    case ClipboardFault::malformed:
      return "error.clipboardMalformed";
    case ClipboardFault::closing:
      break;
  }
  return "error.clipboardClosing";
}

std::string clipboard_error_text(const platform::ClipboardError& error) {
  return clipboard_error_text_in(current_ui_language(), error);
}

std::string clipboard_error_text_in(std::string_view language,
                                    const platform::ClipboardError& error) {
  return t_in(language, clipboard_fault_key(error.fault));
}

// An empty detail falls back to the table's English sentence, whatever the UI language is, so the
// log line has text from one of the two.
std::string clipboard_error_log(const platform::ClipboardError& error) {
  return error.detail.empty() ? t_in("en", clipboard_fault_key(error.fault)) : error.detail;
}

}  // namespace brisel::state
