#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/clipboard.hpp"

namespace brisel::platform::linux_x11 {

// The CLIPBOARD selection (and PRIMARY, when asked to hold it), owned and served by a thread of its
// own ("brisel-clipboard") with its own X connection and hidden window. The thread answers other
// applications' requests for what we put on the clipboard at any time, so no caller ever waits on
// the GTK main loop, and reading our own clipboard never waits on ourselves. Callers (on the
// blocking pool) hand each operation to the thread and wait for it; every exchange with another
// owner has a time limit, and a call still waiting when the clipboard is destroyed fails. On
// destruction a clipboard we still hold is handed to the clipboard manager, so that it outlives the
// program.
class X11Clipboard final : public Clipboard {
 public:
  // `answer_limit`: how long another owner (or the clipboard manager) may take to answer one
  // step of a transfer, unless the caller sets a limit of its own. `keep_limit`: how many bytes
  // of another owner's contents are kept at most, all targets together, and read as its text.
  explicit X11Clipboard(std::chrono::milliseconds answer_limit = default_answer_limit,
                        std::size_t keep_limit = default_keep_limit);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  std::expected<void, ClipboardError> open() override;
  std::expected<std::optional<std::string>, std::string> read_text(Selection selection) override;
  ReadContents read_contents(Selection selection, const ReadLimits& limits) override;
  std::expected<HeldBefore, ClipboardError> swap_text(Selection selection, const std::string& text,
                                                      const ReadLimits& limits) override;
  std::expected<void, ClipboardError> write_text(const std::string& text) override;
  std::expected<void, ClipboardError> write_primary_text(const std::string& text) override;
  std::expected<void, ClipboardError> write_contents(Selection selection,
                                                     const SelectionContents& contents) override;
  std::expected<void, ClipboardError> restore_contents(Selection selection,
                                                       const SelectionContents& contents) override;
  std::expected<void, ClipboardError> clear() override;

  // Asks the clipboard manager, if one runs, to copy the clipboard when we hold it, and serves
  // its requests until it is done or the answer limit passes: for a way out that skips the
  // destructor (an exec), which otherwise does this. Takes the clipboard's turn, so that a paste
  // in progress has put the user's copy back first. Fails when the manager refuses, quits or
  // does not answer, with a description for the log.
  std::expected<void, std::string> hand_to_manager();

  // A busy desktop can keep a responsive owner from answering for a good part of a second;
  // only a hung one takes longer.
  static constexpr std::chrono::milliseconds default_answer_limit{3000};
  // Room for a large screenshot in several formats; more is not kept, as clipboard managers
  // bound what they keep.
  static constexpr std::size_t default_keep_limit = std::size_t{64} * 1024 * 1024;

  class Owner;

 private:
  ClipboardError unavailable() const;

  std::unique_ptr<Owner> owner_;
  std::string open_error_;
};

}  // namespace brisel::platform::linux_x11
