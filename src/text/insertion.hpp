#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"
#include "platform/frontmost_app.hpp"
#include "platform/keystrokes.hpp"

namespace brisel::text {

// How long a snapshot of the clipboard may take: a program holding it has `answer` to answer
// each request, and the whole snapshot ends after `whole`. One that does not answer in time is
// taken as hung, and what it holds is not kept.
struct SnapshotLimits {
  std::chrono::milliseconds answer{250};
  std::chrono::milliseconds whole{1000};
};

// What text insertion and selection capture act on. `sleep` blocks the calling worker; tests
// pass a clock of their own.
struct TextIo {
  platform::Clipboard& clipboard;
  platform::Keystrokes& keystrokes;
  platform::FrontmostApp& frontmost;
  std::function<bool()> accessibility_granted;
  std::function<void(std::chrono::milliseconds)> sleep;
  SnapshotLimits snapshot_limits{};
};

// Blocks the calling thread; the default `sleep` of a TextIo.
void sleep_for(std::chrono::milliseconds duration);

// What a selection held before we replaced it: every target its owner offered, so that a copy
// of files stays files and rich text stays rich. Nothing when it held nothing, or when it could
// not be kept whole (its owner did not answer in time, failed midway, or held more than is
// kept): a restoration then leaves our text rather than put back a lesser copy.
using ClipboardSnapshot = std::optional<platform::SelectionContents>;
ClipboardSnapshot take_snapshot(platform::Clipboard& clipboard, platform::Selection selection,
                                const platform::ReadLimits& limits);

// The limits of a snapshot taken now.
platform::ReadLimits snapshot_limits_from_now(const SnapshotLimits& limits);

// Writes the kept contents back; false (and nothing written) for an empty snapshot.
bool write_back(platform::Clipboard& clipboard, platform::Selection selection,
                const ClipboardSnapshot& snapshot);

// The command-key chords: Ctrl+V, Ctrl+C and Ctrl+Z. Terminals and the editors with bindings of
// their own get their chords instead (see AppKeys); Ctrl+Z never goes where it would suspend
// or hide.
enum class CommandKey : std::uint8_t { paste, copy, undo };

// The clipboard ready for use, or t_args("error.clipboard", {error}).
std::expected<void, std::string> open_pasteboard(platform::Clipboard& clipboard);

// Posts the chord of `key` to the focused window. Fails with t("error.keystroke") when the
// events cannot be made, and refuses a key that has no safe chord in the application in front
// (undo in terminals and gVim, copy where there is no copy chord).
std::expected<void, std::string> send_command_key(TextIo& io, CommandKey key);

// True when the application of the focused window has a safe undo chord.
bool frontmost_can_undo(platform::FrontmostApp& frontmost);

// Puts the text on the clipboard and pastes it into the focused window, putting back what the
// clipboard held when `restore_clipboard` is on and nobody replaced the text meanwhile.
// Success carries an optional notice for the user; failure carries the message. Blocking.
std::expected<std::optional<std::string>, std::string> paste_text(TextIo& io, std::string_view text,
                                                                  bool restore_clipboard);

// Puts the text on the clipboard; fails with the description of the fault.
std::expected<void, std::string> copy_to_clipboard(platform::Clipboard& clipboard,
                                                   const std::string& text);

// The paste of the last dictation: failures are logged, notices dropped. Blocking.
void paste_last_task(TextIo& io, std::string_view text, bool restore_clipboard);

// The process of the focused window.
platform::FrontmostProcess frontmost_pid(platform::FrontmostApp& frontmost);

}  // namespace brisel::text
