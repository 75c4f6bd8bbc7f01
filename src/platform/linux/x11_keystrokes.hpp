#pragma once

#include <mutex>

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

}  // namespace brisel::platform::linux_x11
