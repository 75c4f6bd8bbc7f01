#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/key_tap_logic.hpp"
#include "platform/linux/tap_thread.hpp"

namespace brisel::platform::linux_x11 {

// The keyboard tap: the thread "brisel-hotkey" with an X connection of its own, listening to
// the XInput 2.2 raw key events of every master keyboard. Nothing is grabbed and nothing is
// swallowed: other applications see every key as before. Raw events carry no auto-repeat, so
// the tap repeats a held Escape itself at the keyboard's XKB rate. While the server cannot be
// reached, offers no XInput 2.2 or drops the connection, the tap reports itself inactive and tries
// again after `retry`.
class X11KeyTap {
 public:
  struct Listener {
    KeyEventSink on_key;                         // on the tap's thread, never blocking
    std::function<void(bool active)> on_active;  // after each attempt: listening or not
  };
  struct Options {
    std::optional<std::string> display;  // none: $DISPLAY
    std::chrono::milliseconds retry{std::chrono::seconds(2)};
  };

  // `hold_key` is the shared hold-key cell, read on every event.
  X11KeyTap(std::shared_ptr<const std::atomic<std::uint8_t>> hold_key, Listener listener,
            Options options);
  X11KeyTap(std::shared_ptr<const std::atomic<std::uint8_t>> hold_key, Listener listener)
      : X11KeyTap(std::move(hold_key), std::move(listener), Options{}) {}

 private:
  void run(TapThread& thread);
  // Listens until the connection ends or the thread stops; the error says why it could not
  // listen or why it stopped listening.
  std::expected<void, std::string> listen(TapThread& thread);
  void report(bool active, const std::string& why);

  std::shared_ptr<const std::atomic<std::uint8_t>> hold_key_;
  Listener listener_;
  Options options_;
  KeyTapLogic logic_;
  EscapeRepeat escape_repeat_;
  std::optional<bool> reported_;
  // Last: the thread stops before anything it uses goes away.
  TapThread thread_;
};

}  // namespace brisel::platform::linux_x11
