#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace brisel::platform {

// A synthetic key chord: Ctrl, optionally Shift, and one letter key.
struct KeyChord {
  char letter = 'v';  // 'v', 'c' or 'z'
  bool shift = false;
  bool operator==(const KeyChord&) const = default;
};

// Synthetic keyboard input into the focused window.
class Keystrokes {
 public:
  virtual ~Keystrokes() = default;

  // Releases the modifiers the user still holds, then presses the chord, waits `hold` and
  // releases it. Fails with a description when the events cannot be made. Blocking.
  virtual std::expected<void, std::string> send_chord(const KeyChord& chord,
                                                      std::chrono::milliseconds hold) = 0;
};

}  // namespace brisel::platform
