#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/frontmost_app.hpp"
#include "platform/keystrokes.hpp"
#include "text/insertion.hpp"

namespace brisel::test {

// A clipboard in memory. A selection holds text, or other contents (a copy of files, an image),
// which also carry its text when they offer UTF8_STRING. `fail_*` switches make the matching
// calls fail.
class FakeClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> text;
  std::optional<platform::SelectionContents> contents;
  std::optional<std::string> primary;
  std::optional<platform::SelectionContents> primary_contents;
  bool fail_open = false;
  bool fail_write = false;
  bool fail_read = false;
  int writes = 0;
  // Makes swap_text fail with this, leaving the clipboard as it is (as when it kept changing).
  std::optional<platform::ClipboardError> refuse_swap;
  // Stands for the rest of a snapshot still on its way (an image): swap_text hands this out
  // in place of what it read.
  std::optional<platform::HeldBefore> arriving;

  std::expected<void, platform::ClipboardError> open() override;
  std::expected<std::optional<std::string>, std::string> read_text(
      platform::Selection selection) override;
  platform::ReadContents read_contents(platform::Selection selection,
                                       const platform::ReadLimits& limits) override;
  // read_contents, then write_text (or write_primary_text).
  std::expected<platform::HeldBefore, platform::ClipboardError> swap_text(
      platform::Selection selection, const std::string& value,
      const platform::ReadLimits& limits) override;
  std::expected<void, platform::ClipboardError> write_text(const std::string& value) override;
  std::expected<void, platform::ClipboardError> write_primary_text(
      const std::string& value) override;
  std::expected<void, platform::ClipboardError> write_contents(
      platform::Selection selection, const platform::SelectionContents& value) override;
  // As write_contents: a copy the user makes meanwhile is played by replacing `text`.
  std::expected<void, platform::ClipboardError> restore_contents(
      platform::Selection selection, const platform::SelectionContents& value) override;
  std::expected<void, platform::ClipboardError> clear() override;
};

// Records the chords sent; `on_chord` plays the focused application's part (for example,
// answering a copy by putting the selection on the clipboard).
class FakeKeystrokes final : public platform::Keystrokes {
 public:
  std::vector<platform::KeyChord> sent;
  bool fail = false;
  std::function<void(const platform::KeyChord&)> on_chord;

  std::expected<void, std::string> send_chord(const platform::KeyChord& chord,
                                              std::chrono::milliseconds hold) override;
};

class FakeFrontmostApp final : public platform::FrontmostApp {
 public:
  std::optional<platform::FrontmostWindow> window;
  std::optional<std::string> title;
  int title_reads = 0;

  std::optional<platform::FrontmostWindow> frontmost() override { return window; }
  std::optional<std::string> window_title(const platform::FrontmostWindow&) override {
    ++title_reads;
    return title;
  }
};

// The three fakes wired into a TextIo whose sleeps only add up the time asked for and run
// `on_sleep` (the user acting meanwhile).
struct FakeTextIo {
  FakeClipboard clipboard;
  FakeKeystrokes keystrokes;
  FakeFrontmostApp frontmost;
  bool accessibility = true;
  std::chrono::milliseconds slept{0};
  std::function<void(std::chrono::milliseconds)> on_sleep;
  text::TextIo io{clipboard, keystrokes, frontmost, [this] { return accessibility; },
                  [this](std::chrono::milliseconds d) {
                    slept += d;
                    if (on_sleep) {
                      on_sleep(d);
                    }
                  }};
};

}  // namespace brisel::test
