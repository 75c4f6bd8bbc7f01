#include "platform/linux/x11_keystrokes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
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

// Every key a chord may press: the modifiers and each chord's own key.
std::vector<KeySym> chord_keysyms() {
  std::vector<KeySym> keys{XK_Control_L, XK_Shift_L};
  for (int key = 0; key <= static_cast<int>(ChordKey::keypad_plus); ++key) {
    keys.push_back(chord_keysym(static_cast<ChordKey>(key)));
  }
  return keys;
}

// Whether the server makes XTest's fake events come through this device.
bool is_xtest_device(Display* display, int device) {
  const Atom property = XInternAtom(display, "XTEST Device", True);
  if (property == None) {
    return false;
  }
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const auto status = XIGetProperty(display, device, property, 0, 1, False, AnyPropertyType, &type,
                                    &format, &items, &after, &data);
  const XPtr<unsigned char> owned(data);
  return status == Success && format == 8 && items == 1 && data != nullptr && data[0] != 0;
}

// The keyboard that this connection's fake key events come through: the XTest keyboard
// attached to the master keyboard paired with the client's pointer, which is the server's first
// master pointer until a client pointer is chosen.
std::optional<int> xtest_keyboard(Display* display) {
  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  int major = 2;
  int minor = 0;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base) == False ||
      XIQueryVersion(display, &major, &minor) != Success) {
    return std::nullopt;
  }
  int pointer = 0;
  (void)XIGetClientPointer(display, None, &pointer);
  int count = 0;
  const std::unique_ptr<XIDeviceInfo, decltype(&XIFreeDeviceInfo)> listed(
      XIQueryDevice(display, XIAllDevices, &count), &XIFreeDeviceInfo);
  if (!listed) {
    return std::nullopt;
  }
  const std::span devices(listed.get(), static_cast<std::size_t>(count));
  const auto master = std::ranges::find_if(devices, [pointer](const XIDeviceInfo& device) {
    return device.use == XIMasterPointer && (pointer == 0 || device.deviceid == pointer);
  });
  if (master == devices.end()) {
    return std::nullopt;
  }
  for (const auto& device : devices) {
    if (device.use == XISlaveKeyboard && device.attachment == master->attachment &&
        is_xtest_device(display, device.deviceid)) {
      return device.deviceid;
    }
  }
  return std::nullopt;
}

// The keys a device holds down, laid out as XQueryKeymap lays out the server's.
std::optional<std::array<char, 32>> keys_down_on(Display* display, int device) {
  const auto close = [display](XDevice* opened) { XCloseDevice(display, opened); };
  const std::unique_ptr<XDevice, decltype(close)> opened(
      XOpenDevice(display, static_cast<XID>(device)), close);
  if (!opened) {
    return std::nullopt;
  }
  const std::unique_ptr<XDeviceState, decltype(&XFreeDeviceState)> state(
      XQueryDeviceState(display, opened.get()), &XFreeDeviceState);
  if (!state) {
    return std::nullopt;
  }
  const auto* each = state->data;
  for (int index = 0; index < state->num_classes; ++index) {
    if (each->c_class == KeyClass) {
      const auto* keys = reinterpret_cast<const XKeyState*>(each);
      std::array<char, 32> down{};
      std::ranges::copy(keys->keys, down.begin());
      return down;
    }
    each = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(each) + each->length);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> release_chord_keys_left_held() {
  auto opened = open_display();
  if (!opened) {
    return std::unexpected(opened.error());
  }
  Display* display = opened->get();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != True) {
    return std::unexpected(std::string("the X server offers no XTest extension"));
  }
  // Only XTest's own keyboard: what the user holds on the real one is not ours to let go of.
  const auto device = xtest_keyboard(display);
  const auto down = device ? keys_down_on(display, *device) : std::nullopt;
  if (!down) {
    return std::unexpected(std::string("the X server does not tell which keys XTest holds"));
  }
  std::vector<std::string> released;
  for (const KeySym key : chord_keysyms()) {
    const KeyCode code = XKeysymToKeycode(display, key);
    if (code != 0 && key_is_down(*down, code)) {
      fake_key(display, code, false);
      released.emplace_back(XKeysymToString(key));
    }
  }
  XSync(display, False);
  return released;
}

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
