#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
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

// Everything the owner of a selection offered, kept so that exactly that can be offered again:
// a file manager's copy stays files, rich text stays rich, an image keeps all its formats.
struct SelectionContents {
  std::vector<SelectionTarget> targets;
  bool operator==(const SelectionContents&) const = default;
};

// How long reading a selection's contents may take: each answer of its owner, and all of them.
struct ReadLimits {
  std::chrono::milliseconds answer;
  std::chrono::steady_clock::time_point deadline;
};

// The system clipboard and the PRIMARY selection. Errors are descriptions of the fault for the
// user. Every call may block briefly (it asks the owner of the selection); none is made on the
// main thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Fails when the clipboard cannot be used at all (no display, no connection).
  virtual std::expected<void, std::string> open() = 0;

  // The selection's text; none when it holds no text.
  virtual std::expected<std::optional<std::string>, std::string> read_text(Selection selection) = 0;

  // Every target the selection's owner offers, with its bytes, read within `limits`. None when
  // nobody owns the selection or it offers nothing that can be kept. Fails when it cannot be
  // kept whole: the owner does not answer in time or stops midway, another program takes the
  // selection while it is read, or it is larger than a clipboard is kept.
  virtual std::expected<std::optional<SelectionContents>, std::string> read_contents(
      Selection selection, const ReadLimits& limits) = 0;

  // Makes the clipboard hold only this text from now on.
  virtual std::expected<void, std::string> write_text(const std::string& text) = 0;

  // Makes the PRIMARY selection hold this text too; the clipboard itself is left as it is.
  virtual std::expected<void, std::string> write_primary_text(const std::string& text) = 0;

  // Makes the selection offer exactly these targets from now on.
  virtual std::expected<void, std::string> write_contents(Selection selection,
                                                          const SelectionContents& contents) = 0;

  // Leaves the clipboard empty.
  virtual std::expected<void, std::string> clear() = 0;
};

}  // namespace brisel::platform
