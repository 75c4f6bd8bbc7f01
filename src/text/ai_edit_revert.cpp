#include "text/ai_edit_revert.hpp"

#include "state/clipboard_error_text.hpp"
#include "state/i18n.hpp"
#include "support/log.hpp"
#include "text/context.hpp"

namespace brisel::text {

namespace {

// The receiving application is no longer in front when this program is, or when it was named
// and the one in front is unknown or named otherwise. An application without a safe undo
// chord (a terminal, where Ctrl+Z suspends) gets the text on the clipboard as well.
bool copy_instead(TextIo& io, const std::optional<std::string>& app_name) {
  if (frontmost_pid(io.frontmost).is_self) {
    return true;
  }
  if (app_name) {
    const auto detected = detect_app_context(io.frontmost, io.accessibility_granted());
    if (!detected || detected->name != *app_name) {
      return true;
    }
  }
  return !frontmost_can_undo(io.frontmost);
}

// Puts the text where a paste in the application in front takes it from: the clipboard, and
// PRIMARY as well where the paste chord reads that (xterm and its kin, gVim), since there the
// user's paste would otherwise bring back an older selection. PRIMARY is not worth a failure.
std::expected<void, platform::ClipboardError> copy_for_paste(TextIo& io, const std::string& text) {
  if (auto copied = copy_to_clipboard(io.clipboard, text); !copied) {
    return copied;
  }
  if (const auto app = io.frontmost.frontmost(); app && paste_reads_primary(app_keys(*app))) {
    (void)io.clipboard.write_primary_text(text);
  }
  return {};
}

// The message for a clipboard that could not be used; the log has it in English.
std::string revert_failure(const platform::ClipboardError& error) {
  support::log_line("undo AI edit: " + state::clipboard_error_log(error));
  return state::clipboard_error_text(error);
}

std::expected<RevertOutcome, std::string> copy_only(TextIo& io, const std::string& text) {
  if (auto copied = copy_for_paste(io, text); !copied) {
    return std::unexpected(revert_failure(copied.error()));
  }
  return RevertOutcome::copied;
}

}  // namespace

std::expected<RevertOutcome, std::string> revert_ai_edit_in_app(
    TextIo& io, const std::string& unpolished, const std::optional<std::string>& app_name,
    bool restore_clipboard, const RevertTimings& timings) {
  io.sleep(timings.focus_settle);
  if (copy_instead(io, app_name)) {
    return copy_only(io, unpolished);
  }
  if (!io.accessibility_granted()) {
    if (auto copied = copy_for_paste(io, unpolished); !copied) {
      return std::unexpected(revert_failure(copied.error()));
    }
    return std::unexpected(state::t("notice.allowAccessibilityPaste"));
  }
  if (auto undone = send_command_key(io, CommandKey::undo); !undone) {
    return std::unexpected(undone.error());
  }
  io.sleep(timings.after_undo);
  auto pasted = paste_text(io, unpolished, restore_clipboard);
  if (!pasted) {
    return std::unexpected(revert_failure(pasted.error()));
  }
  // A notice means the keystroke failed and the text stayed on the clipboard.
  return pasted->has_value() ? RevertOutcome::copied : RevertOutcome::reverted;
}

}  // namespace brisel::text
