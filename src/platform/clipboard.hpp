#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brisel::platform {

// The selections a paste can read: CLIPBOARD (Ctrl+V) and PRIMARY, the text last selected
// (a middle click, and Shift+Insert in xterm and its kin).
enum class Selection : std::uint8_t { clipboard, primary };

// One form in which the owner of a selection offers its content, as the X server carries it.
struct SelectionTarget {
  std::string name;  // the target: "UTF8_STRING", "text/uri-list", "image/png", ...
  std::string type;  // the type of the owner's answer, usually the target itself
  int format = 8;    // bits per item: 8, 16 or 32 (wider items one per C short or long, as Xlib)
  std::string bytes;
  bool operator==(const SelectionTarget&) const = default;
};

// What the owner of a selection offered, kept so that it can be offered again: a file manager's
// copy stays files, rich text stays rich. Of an image offered in several formats, which its owner
// makes one at a time on request, one lossless format is kept.
struct SelectionContents {
  std::vector<SelectionTarget> targets;
  bool operator==(const SelectionContents&) const = default;
};

// How long reading a selection's contents may take: the owner's list of targets (which it has
// at hand, so only a hung owner is slow to give it), each answer with content, and all of them
// together. An image, which its owner makes on request (encodes), may take `image` from its
// request on; swap_text receives it while the text it put in its place is pasted.
struct ReadLimits {
  std::chrono::milliseconds targets;
  std::chrono::milliseconds answer;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds image = answer;
};

// Why a call that makes a selection hold something failed, kept as a kind rather than as words,
// so that it is worded where it is shown, in the UI language of that moment.
enum class ClipboardFault : std::uint8_t {
  unavailable,    // there is no X display to reach
  kept_changing,  // it changed hands every time it was read, until the time for that ran out
  refused,        // the X server did not give us the selection
  taken,          // another program took it after us (a restore leaves it there)
  malformed,      // contents that no selection can carry (a size that is no whole item)
  closing,        // the clipboard is closing, with the program
};

struct ClipboardError {
  ClipboardFault fault = ClipboardFault::unavailable;
  std::string detail;  // what happened, in English, for the log
  bool operator==(const ClipboardError&) const = default;
};

// What a selection held, read whole: its contents, none when it held nothing that can be kept,
// or why it could not be kept whole (a description for the log).
using ReadContents = std::expected<std::optional<SelectionContents>, std::string>;

// What a selection held when swap_text took it. It may still be on its way from its owner (an
// image it makes on request): get() waits for the rest, within the read's limits.
using HeldBefore = std::shared_future<ReadContents>;

// The system clipboard and the PRIMARY selection. A call that makes a selection hold something
// fails with a ClipboardError; a read fails with a description for the log, since what could not
// be read is left alone. Every call may block briefly (it asks the owner of the selection); none
// is made on the main thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Fails when the clipboard cannot be used at all (no display, no connection).
  virtual std::expected<void, ClipboardError> open() = 0;

  // The selection's text; none when it holds no text.
  virtual std::expected<std::optional<std::string>, std::string> read_text(Selection selection) = 0;

  // Every target the selection's owner offers, with its bytes, read within `limits`; of several
  // image formats only image/png, or the first offered when that is not among them. None when
  // nobody owns the selection or it offers nothing that can be kept. When another program takes
  // the selection while it is read (or its owner takes it anew), it is read again from that one
  // within what is left of the limits. Fails when it cannot be kept whole: the owner does not
  // answer in time or stops midway, the selection changes until the limits run out, or it is
  // larger than a clipboard is kept.
  virtual ReadContents read_contents(Selection selection, const ReadLimits& limits) = 0;

  // Makes the selection hold only this text, having read what it held first (as read_contents,
  // within `limits`). The text replaces only what was read: when the selection changes before
  // the take, it is read again. An image its owner makes on request is asked for right before
  // the take and received after it, so that neither the text nor any other call (the swap of
  // PRIMARY that follows, say) is held up while it is made; an owner finishes answering a request
  // made while it held the selection. What cannot be kept (a hung
  // owner, one that fails midway, more than is kept) is the snapshot's error, and the text is
  // put there all the same. Fails, leaving the selection as it was, when it changed every time
  // it was read until the limits ran out, or when it cannot be taken.
  virtual std::expected<HeldBefore, ClipboardError> swap_text(Selection selection,
                                                              const std::string& text,
                                                              const ReadLimits& limits) = 0;

  // Makes the clipboard hold only this text from now on.
  virtual std::expected<void, ClipboardError> write_text(const std::string& text) = 0;

  // Makes the PRIMARY selection hold this text too; the clipboard itself is left as it is.
  virtual std::expected<void, ClipboardError> write_primary_text(const std::string& text) = 0;

  // Makes the selection offer exactly these targets from now on.
  virtual std::expected<void, ClipboardError> write_contents(Selection selection,
                                                             const SelectionContents& contents) = 0;

  // Makes a selection we hold offer these targets again, unless another program took it after
  // we did, even a moment ago: then what it holds stays, and the call fails. A clipboard manager
  // that took over the text swap_text put there (some take every copy over) holds our text, not
  // a copy of the user's: that is taken back, unless the selection changes hands meanwhile.
  virtual std::expected<void, ClipboardError> restore_contents(
      Selection selection, const SelectionContents& contents) = 0;

  // Leaves the clipboard empty.
  virtual std::expected<void, ClipboardError> clear() = 0;

  // Work made of several calls (a paste: snapshot, text, keystroke, restore; a capture of the
  // selection; a copy) holds the clipboard's turn throughout, so that two such never interleave
  // and none takes for the user's copy the text another one put there for a moment.
  [[nodiscard]] std::unique_lock<std::mutex> take_turn() { return std::unique_lock(turn_); }

 private:
  std::mutex turn_;
};

}  // namespace brisel::platform
