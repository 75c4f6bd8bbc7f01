#include "text/insertion.hpp"

#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "state/clipboard_error_text.hpp"
#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "support/log.hpp"
#include "text/context.hpp"

namespace brisel::text {
namespace {

using namespace std::chrono_literals;

constexpr auto settle_delay = 30ms;
constexpr auto key_hold = 8ms;
constexpr auto restore_delay = 400ms;

using platform::ChordKey;
using platform::Selection;

using KeySequence = std::vector<platform::KeyChord>;

// The chords that `key` takes in the application in front, pressed one after the other; empty
// when no chord is safe there.
KeySequence keys_for(CommandKey key, AppKeys keys) {
  constexpr platform::KeyChord shift_insert{ChordKey::insert, true, false};
  constexpr platform::KeyChord ctrl_insert{ChordKey::insert, false, true};
  switch (keys) {
    case AppKeys::standard:
      break;
    case AppKeys::shifted:
      if (key == CommandKey::undo) {
        return {};
      }
      return {{key == CommandKey::paste ? ChordKey::v : ChordKey::c, true}};
    case AppKeys::shift_insert:
      if (key != CommandKey::paste) {
        return {};
      }
      return {shift_insert};
    case AppKeys::insert_keys:
    case AppKeys::emacs:
      switch (key) {
        case CommandKey::paste:
          return {shift_insert};
        case CommandKey::copy:
          return {ctrl_insert};
        case CommandKey::undo:
          break;
      }
      if (keys == AppKeys::emacs) {
        return {{ChordKey::undo, false, false}};
      }
      return {};
    case AppKeys::neovim:
      if (key != CommandKey::paste) {
        return {};
      }
      return {{ChordKey::r}, {ChordKey::o}, {ChordKey::keypad_plus, false, false}};
  }
  switch (key) {
    case CommandKey::paste:
      return {{ChordKey::v}};
    case CommandKey::copy:
      return {{ChordKey::c}};
    case CommandKey::undo:
      break;
  }
  return {{ChordKey::z}};
}

AppKeys frontmost_app_keys(platform::FrontmostApp& frontmost) {
  const auto app = frontmost.frontmost();
  return app ? app_keys(*app) : AppKeys::standard;
}

std::expected<void, std::string> send_chord_of(TextIo& io, CommandKey key, AppKeys keys) {
  const KeySequence sequence = keys_for(key, keys);
  if (sequence.empty()) {
    return std::unexpected(state::t("error.keystroke"));
  }
  for (const auto& chord : sequence) {
    if (auto sent = io.keystrokes.send_chord(chord, key_hold); !sent) {
      support::log_line("synthetic key failed: " + sent.error());
      return std::unexpected(state::t("error.keystroke"));
    }
  }
  return {};
}

// The selections a paste has put its text on, with what they held (when it is to be put back).
struct Placed {
  std::optional<platform::HeldBefore> clipboard;
  std::optional<platform::HeldBefore> primary;
  bool primary_ready = true;
};

// Puts the text on the clipboard, and on PRIMARY too with `via_primary`; with `keep`, reading
// what they held first.
std::expected<Placed, platform::ClipboardError> place_text(TextIo& io, const std::string& text,
                                                           bool via_primary, bool keep) {
  Placed placed;
  if (!keep) {
    if (auto written = io.clipboard.write_text(text); !written) {
      return std::unexpected(written.error());
    }
    placed.primary_ready = !via_primary || io.clipboard.write_primary_text(text).has_value();
    return placed;
  }
  // Both snapshots end by one deadline: the two take no longer than one may.
  const auto limits = snapshot_limits_from_now(io.snapshot_limits);
  auto swapped = io.clipboard.swap_text(Selection::clipboard, text, limits);
  if (!swapped) {
    return std::unexpected(swapped.error());
  }
  placed.clipboard = std::move(*swapped);
  if (via_primary) {
    auto primary = io.clipboard.swap_text(Selection::primary, text, limits);
    placed.primary_ready = primary.has_value();
    if (primary) {
      placed.primary = std::move(*primary);
    }
  }
  return placed;
}

// True when the snapshot is known to hold nothing to put back: not one still on its way.
bool known_empty(const std::optional<platform::HeldBefore>& before) {
  if (!before) {
    return true;
  }
  if (before->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return false;
  }
  return !settle(*before);
}

// Puts the snapshot back only while the selection still holds our text: something the user
// copied or selected meanwhile stays, also when they do so between the look and the restore.
void restore_unless_replaced(platform::Clipboard& clipboard, Selection selection,
                             const std::optional<platform::HeldBefore>& before,
                             const std::string& ours) {
  if (!before) {
    return;
  }
  const auto snapshot = settle(*before);
  if (!snapshot) {
    return;
  }
  if (auto now = clipboard.read_text(selection); now && *now && **now == ours) {
    (void)clipboard.restore_contents(selection, *snapshot);
  }
}

}  // namespace

ClipboardSnapshot settle(const platform::HeldBefore& before) {
  const auto& contents = before.get();
  if (!contents) {
    support::log_line("clipboard not kept: " + contents.error());
    return std::nullopt;
  }
  return *contents;
}

platform::ReadLimits snapshot_limits_from_now(const SnapshotLimits& limits) {
  return {limits.targets, limits.answer, std::chrono::steady_clock::now() + limits.whole,
          limits.image};
}

bool write_back(platform::Clipboard& clipboard, Selection selection,
                const ClipboardSnapshot& snapshot) {
  if (!snapshot) {
    return false;
  }
  (void)clipboard.write_contents(selection, *snapshot);
  return true;
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool frontmost_can_undo(platform::FrontmostApp& frontmost) {
  return !keys_for(CommandKey::undo, frontmost_app_keys(frontmost)).empty();
}

std::expected<void, std::string> send_command_key(TextIo& io, CommandKey key) {
  return send_chord_of(io, key, frontmost_app_keys(io.frontmost));
}

PasteResult paste_text(TextIo& io, std::string_view text, bool restore_clipboard,
                       const std::function<void()>& before_keys,
                       const std::function<void()>& after_keys) {
  if (auto opened = io.clipboard.open(); !opened) {
    return std::unexpected(opened.error());
  }
  const auto turn = io.clipboard.take_turn();
  const std::string owned(text);
  if (!io.accessibility_granted()) {
    if (auto written = io.clipboard.write_text(owned); !written) {
      return std::unexpected(written.error());
    }
    return state::t("notice.allowAccessibilityPaste");
  }
  const AppKeys keys = frontmost_app_keys(io.frontmost);
  // Where the paste chord inserts the PRIMARY selection, that must hold the text too, and is
  // kept and put back like the clipboard.
  const bool via_primary = paste_reads_primary(keys);
  const auto placed = place_text(io, owned, via_primary, restore_clipboard);
  if (!placed) {
    return std::unexpected(placed.error());
  }
  io.sleep(settle_delay);
  if (before_keys) {
    before_keys();
  }
  // The message is made only when needed: the first translation of a run is slow.
  const auto sent =
      placed->primary_ready
          ? send_chord_of(io, CommandKey::paste, keys)
          : std::expected<void, std::string>(std::unexpected(state::t("error.keystroke")));
  if (!sent) {
    return state::join_notice(sent.error(), state::t("notice.onClipboard"));
  }
  if (after_keys) {
    after_keys();
  }
  if (known_empty(placed->clipboard) && known_empty(placed->primary)) {
    return std::nullopt;
  }
  io.sleep(restore_delay);
  restore_unless_replaced(io.clipboard, Selection::clipboard, placed->clipboard, owned);
  restore_unless_replaced(io.clipboard, Selection::primary, placed->primary, owned);
  return std::nullopt;
}

std::expected<void, platform::ClipboardError> copy_to_clipboard(platform::Clipboard& clipboard,
                                                                const std::string& text) {
  if (auto opened = clipboard.open(); !opened) {
    return std::unexpected(opened.error());
  }
  const auto turn = clipboard.take_turn();
  return clipboard.write_text(text);
}

void paste_last_task(TextIo& io, std::string_view text, bool restore_clipboard) {
  if (auto pasted = paste_text(io, text, restore_clipboard); !pasted) {
    support::log_line("paste last dictation: " + state::clipboard_error_log(pasted.error()));
  }
}

platform::FrontmostProcess frontmost_pid(platform::FrontmostApp& frontmost) {
  const auto app = frontmost.frontmost();
  if (!app || app->pid <= 0) {
    return {};
  }
  return {app->pid, app->pid == static_cast<std::int32_t>(::getpid())};
}

}  // namespace brisel::text
