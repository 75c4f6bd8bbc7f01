#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace brisel::platform {

// The keys a synthetic chord ends with; `undo` is the Undo key of PC keyboards and
// `keypad_plus` the "+" of the numeric keypad, which every layout has in the same place.
enum class ChordKey : std::uint8_t { v, c, z, r, o, insert, undo, keypad_plus };

// A synthetic key chord: optionally Ctrl, optionally Shift, and one key.
struct KeyChord {
  ChordKey key = ChordKey::v;
  bool shift = false;
  bool control = true;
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
