#include "platform/linux/x11_keystrokes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <thread>

namespace brisel::platform::linux_x11 {
namespace {

KeySym chord_keysym(ChordKey key) {
  switch (key) {
    case ChordKey::v:
      return XK_v;
    case ChordKey::c:
      return XK_c;
    case ChordKey::z:
      return XK_z;
    case ChordKey::r:
      return XK_r;
    case ChordKey::o:
      return XK_o;
    case ChordKey::insert:
      return XK_Insert;
    case ChordKey::undo:
      return XK_Undo;
    case ChordKey::keypad_plus:
      return XK_KP_Add;
  }
  return NoSymbol;
}

bool key_is_down(const std::array<char, 32>& keys, KeyCode code) {
  return (static_cast<unsigned>(keys[code / 8]) & (1U << (code % 8))) != 0;
}

void fake_key(Display* display, KeyCode code, bool press) {
  XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
}

}  // namespace

X11Keystrokes::X11Keystrokes() {
  auto display = open_display();
  if (!display) {
    open_error_ = display.error();
    return;
  }
  display_ = std::move(*display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  xtest_ = XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor) == True;
}

bool X11Keystrokes::available() const {
  std::lock_guard lock(mutex_);
  return display_ && xtest_;
}

// XTest cannot post an event with other modifiers than the server's current state, so keys
// the user still holds (Shift for a translation, the dictation key) are released first.
// They are not pressed again afterwards: the user may let go of them during the chord, and a
// synthetic press after that would leave the key stuck.
void X11Keystrokes::release_held_modifiers() {
  Display* display = display_.get();
  std::array<char, 32> keys{};
  XQueryKeymap(display, keys.data());
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) {
    return;
  }
  const int count = 8 * map->max_keypermod;
  for (int i = 0; i < count; ++i) {
    const KeyCode code = map->modifiermap[i];
    if (code != 0 && key_is_down(keys, code)) {
      fake_key(display, code, false);
    }
  }
  XFreeModifiermap(map);
}

std::expected<void, std::string> X11Keystrokes::send_chord(const KeyChord& chord,
                                                           std::chrono::milliseconds hold) {
  std::lock_guard lock(mutex_);
  if (!display_) {
    return std::unexpected(open_error_);
  }
  if (!xtest_) {
    return std::unexpected(std::string("the X server offers no XTest extension"));
  }
  Display* display = display_.get();
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, chord_keysym(chord.key));
  if (key == 0 || (chord.control && control == 0) || (chord.shift && shift == 0)) {
    return std::unexpected(std::string("the keyboard map has no key for the chord"));
  }
  release_held_modifiers();
  if (chord.control) {
    fake_key(display, control, true);
  }
  if (chord.shift) {
    fake_key(display, shift, true);
  }
  fake_key(display, key, true);
  XSync(display, False);
  std::this_thread::sleep_for(hold);
  fake_key(display, key, false);
  if (chord.shift) {
    fake_key(display, shift, false);
  }
  if (chord.control) {
    fake_key(display, control, false);
  }
  XSync(display, False);
  return {};
}

}  // namespace brisel::platform::linux_x11
