#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "platform/keystrokes.hpp"
#include "platform/linux/x11_display.hpp"

namespace brisel::platform::linux_x11 {

// Synthetic chords through XTest on a connection of its own.
class X11Keystrokes final : public Keystrokes {
 public:
  X11Keystrokes();

  // True when the X server offers XTest.
  [[nodiscard]] bool available() const;

  std::expected<void, std::string> send_chord(const KeyChord& chord,
                                              std::chrono::milliseconds hold) override;

 private:
  void release_held_modifiers();

  mutable std::mutex mutex_;
  DisplayPtr display_;
  std::string open_error_;
  bool xtest_ = false;
};

// Lets go of the keys that the chords press (Ctrl, Shift and each chord's key) which the X
// server still holds down for XTest: a process killed between a chord's press and its release
// leaves them held, the letter repeating into the focused window until something lets go of it.
// Keys held on the real keyboard are left alone. For the start of the one instance that holds
// the single-instance guard, so that no chord of another instance is cut short. The names of the
// keys let go of; an error when the X server cannot tell which keys XTest holds.
std::expected<std::vector<std::string>, std::string> release_chord_keys_left_held();

}  // namespace brisel::platform::linux_x11
