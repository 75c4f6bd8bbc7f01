/*
 * Reads the focused application's selection by having it copy to the clipboard. A unique sentinel
 * replaces the clipboard's text first, so that any other text seen afterwards can be told from
 * what was there before; the old content is put back once polling ends. It sleeps on the calling
 * thread, so it must run where blocking is allowed.
 */
#include "text/selection.hpp"

#include "state/clipboard_error_text.hpp"
#include "state/i18n.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"
#include "support/uuid.hpp"

namespace brisel::text {
namespace {

using namespace std::chrono_literals;

constexpr auto settle_delay = 30ms;
constexpr auto poll_interval = 25ms;
// Twenty waits of 25 ms give the application about half a second; with nothing selected, the whole
// time is spent.
constexpr int poll_attempts = 20;

// Puts the snapshot back, or empties the clipboard so the sentinel does not stay behind.
void restore(platform::Clipboard& clipboard, const text::ClipboardSnapshot& snapshot) {
  if (!text::write_back(clipboard, platform::Selection::clipboard, snapshot)) {
    (void)clipboard.clear();
  }
}

// The message for a clipboard that could not be used; the log has it in English.
std::string capture_failure(const platform::ClipboardError& error) {
  support::log_line("selection capture: " + state::clipboard_error_log(error));
  return state::clipboard_error_text(error);
}

// Waits before each read. A failed read, empty text and the sentinel itself all mean "not yet" and
// lead to another attempt.
std::optional<std::string> poll_for_copy(text::TextIo& io, const std::string& sentinel) {
  for (int attempt = 0; attempt < poll_attempts; ++attempt) {
    io.sleep(poll_interval);
    auto text = io.clipboard.read_text(platform::Selection::clipboard);
    if (text && *text && **text != sentinel) {
      return std::move(**text);
    }
  }
  return std::nullopt;
}

}  // namespace

// A fresh UUID for each capture keeps a sentinel left from an earlier one from passing for this
// one.
std::string new_sentinel() { return "\u2063parlwise-brisel-" + support::new_uuid_v4(); }

std::expected<std::optional<std::string>, std::string> capture_selection(text::TextIo& io) {
  // Both checks come before the swap, so these failures leave the clipboard's content untouched.
  if (auto opened = io.clipboard.open(); !opened) {
    return std::unexpected(capture_failure(opened.error()));
  }
  if (!io.accessibility_granted()) {
    return std::unexpected(state::t("error.allowAccessibilityCommand"));
  }
  // Held until the function returns, so that the swap, the copy and the restore all fall within
  // one turn.
  const auto turn = io.clipboard.take_turn();
  const std::string sentinel = new_sentinel();
  const auto before = io.clipboard.swap_text(platform::Selection::clipboard, sentinel,
                                             text::snapshot_limits_from_now(io.snapshot_limits));
  if (!before) {
    return std::unexpected(capture_failure(before.error()));
  }
  io.sleep(settle_delay);
  const auto copied = text::send_command_key(io, text::CommandKey::copy);
  std::optional<std::string> captured;
  if (copied) {
    captured = poll_for_copy(io, sentinel);
  }
  // Restored before the copy error is looked at, so that a failed key press does not leave the
  // sentinel behind.
  restore(io.clipboard, text::settle(*before));
  if (!copied) {
    return std::unexpected(copied.error());
  }
  // No copy and a blank copy both mean "nothing selected", which is a success without a value.
  // Other text is returned untrimmed.
  if (!captured || support::trim_white_space(*captured).empty()) {
    return std::nullopt;
  }
  return captured;
}

}  // namespace brisel::text
