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

// How long a snapshot of the clipboard may take: a program holding it has `targets` to name what
// it offers, `answer` to give each of those, and the whole snapshot ends after `whole`. One that
// does not answer in time is taken as hung, and what it holds is not kept. Naming its targets
// takes a live program no time, so a hung one costs little more than `targets`. A copied image
// is made on request: GTK encodes it as PNG then, which takes a 12-megapixel photo about 1.4 s
// of processor time and a 24-megapixel one about 3 s, more on a busy desktop. It is received
// while the text is pasted, within `image` of its request: it holds up the restore, not the text.
struct SnapshotLimits {
  std::chrono::milliseconds targets{250};
  std::chrono::milliseconds answer{1500};
  std::chrono::milliseconds whole{2500};
  std::chrono::milliseconds image{8000};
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

// The snapshot whole, once what is still on its way from its owner has come (see
// Clipboard::swap_text); what could not be kept is logged and is nothing.
ClipboardSnapshot settle(const platform::HeldBefore& before);

// The limits of a snapshot taken now.
platform::ReadLimits snapshot_limits_from_now(const SnapshotLimits& limits);

// Writes the kept contents back; false (and nothing written) for an empty snapshot.
bool write_back(platform::Clipboard& clipboard, platform::Selection selection,
                const ClipboardSnapshot& snapshot);

// The command-key chords: Ctrl+V, Ctrl+C and Ctrl+Z. Terminals and the editors with bindings of
// their own get their chords instead (see AppKeys); Ctrl+Z never goes where it would suspend
// or hide.
enum class CommandKey : std::uint8_t { paste, copy, undo };

// Posts the chord of `key` to the focused window. Fails with t("error.keystroke") when the
// events cannot be made, and refuses a key that has no safe chord in the application in front
// (undo in terminals and gVim, copy where there is no copy chord).
std::expected<void, std::string> send_command_key(TextIo& io, CommandKey key);

// True when the application of the focused window has a safe undo chord.
bool frontmost_can_undo(platform::FrontmostApp& frontmost);

// What a paste did: nothing to tell (the text went in), a notice for the user (the text only
// reached the clipboard), or why the clipboard could not be used, to be worded where it is shown.
using PasteResult = std::expected<std::optional<std::string>, platform::ClipboardError>;

// Puts the text on the clipboard and pastes it into the focused window, putting back what the
// clipboard held when `restore_clipboard` is on and nobody replaced the text meanwhile. A copy
// the user makes before the text is put there is what is put back; one made after it stays.
// When the clipboard changes every time it is read, until the snapshot's time is over, nothing
// is pasted and the clipboard is left as the user left it (the text is in the history). Holds
// the clipboard's turn. Blocking. `before_keys`, when given, runs after the wait that lets the
// receiving application see the new clipboard and before the paste keys go: what must be done
// before the text lands may overlap that wait. `after_keys`, when given, runs once the keys went:
// the paste has then succeeded, and what follows is only the clipboard put back, which its
// caller need not wait for.
PasteResult paste_text(TextIo& io, std::string_view text, bool restore_clipboard,
                       const std::function<void()>& before_keys = {},
                       const std::function<void()>& after_keys = {});

// Puts the text on the clipboard, in the clipboard's turn.
std::expected<void, platform::ClipboardError> copy_to_clipboard(platform::Clipboard& clipboard,
                                                                const std::string& text);

// The paste of the last dictation: failures are logged, notices dropped. Blocking.
void paste_last_task(TextIo& io, std::string_view text, bool restore_clipboard);

// The process of the focused window.
platform::FrontmostProcess frontmost_pid(platform::FrontmostApp& frontmost);

}  // namespace brisel::text
