// Keys that a killed process pressed through XTest and never let go of, against a real X server
// (Xvfb, started here). Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include "support_code/scoped_env.hpp"
#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11_keystrokes.hpp"

namespace brisel::platform::linux_x11 {
namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

// Presses the keys through XTest on a connection that then closes, as a process killed in the
// middle of a chord leaves them.
void leave_held(const std::string& display_name, const std::vector<KeySym>& keys) {
  const Connection killed(XOpenDisplay(display_name.c_str()));
  ASSERT_NE(killed, nullptr);
  for (const KeySym key : keys) {
    XTestFakeKeyEvent(killed.get(), XKeysymToKeycode(killed.get(), key), True, CurrentTime);
  }
  XSync(killed.get(), False);
}

// The server's own keyboard, as opposed to the XTest one: what the user's key presses come through.
struct CloseDevice {
  Display* display;
  void operator()(XDevice* device) const { XCloseDevice(display, device); }
};
using Device = std::unique_ptr<XDevice, CloseDevice>;

Device real_keyboard(Display* display) {
  int count = 0;
  const std::unique_ptr<XIDeviceInfo, decltype(&XIFreeDeviceInfo)> listed(
      XIQueryDevice(display, XIAllDevices, &count), &XIFreeDeviceInfo);
  for (const auto& device : std::span(listed.get(), listed ? static_cast<std::size_t>(count) : 0)) {
    if (device.use == XISlaveKeyboard &&
        std::string_view(device.name).find("XTEST") == std::string_view::npos) {
      return Device(XOpenDevice(display, static_cast<XID>(device.deviceid)), CloseDevice{display});
    }
  }
  return Device(nullptr, CloseDevice{display});
}

// Presses or lets go of keys as if on that keyboard, which the user holds while the program starts.
void on_keyboard(Display* display, XDevice* keyboard, const std::vector<KeySym>& keys, bool press) {
  for (const KeySym key : keys) {
    XTestFakeDeviceKeyEvent(display, keyboard, XKeysymToKeycode(display, key), press ? True : False,
                            nullptr, 0, CurrentTime);
  }
  XSync(display, False);
}

std::vector<KeySym> held_of(Display* display, const std::vector<KeySym>& keys) {
  std::array<char, 32> down{};
  XQueryKeymap(display, down.data());
  std::vector<KeySym> held;
  for (const KeySym key : keys) {
    const KeyCode code = XKeysymToKeycode(display, key);
    if ((static_cast<unsigned>(down[code / 8]) & (1U << (code % 8))) != 0) held.push_back(key);
  }
  return held;
}

TEST(X11Keystrokes, TheChordKeysAKilledRunLeftHeldAreLetGoOfAndNoOthers) {
  if (!test::XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  const test::XvfbServer server;
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  const test::ScopedEnv display("DISPLAY", server.display());
  const Connection probe(XOpenDisplay(server.display().c_str()));
  ASSERT_NE(probe, nullptr);
  const Device keyboard = real_keyboard(probe.get());
  ASSERT_NE(keyboard, nullptr) << "the server has no keyboard besides XTest's";

  struct Case {
    const char* what;
    std::vector<KeySym> left_held;
    std::vector<KeySym> held_on_keyboard;
    std::vector<std::string> let_go;
    std::vector<KeySym> still_held;
  };
  const Case cases[] = {
      {"a paste cut short", {XK_Control_L, XK_v}, {}, {"Control_L", "v"}, {}},
      {"a terminal's paste cut short", {XK_Shift_L, XK_Insert}, {}, {"Shift_L", "Insert"}, {}},
      {"a copy cut short beside a key no chord presses",
       {XK_Control_L, XK_Shift_L, XK_c, XK_a},
       {},
       {"Control_L", "Shift_L", "c"},
       {XK_a}},
      {"the user holding a paste on the keyboard",
       {},
       {XK_Control_L, XK_v},
       {},
       {XK_Control_L, XK_v}},
      {"a copy cut short while the user holds Shift",
       {XK_Control_L, XK_c},
       {XK_Shift_L},
       {"Control_L", "c"},
       {XK_Shift_L}},
      {"nothing held", {}, {}, {}, {}},
  };
  const std::vector<KeySym> watched{XK_Control_L, XK_Shift_L, XK_v, XK_c, XK_Insert, XK_a};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    leave_held(server.display(), each.left_held);
    on_keyboard(probe.get(), keyboard.get(), each.held_on_keyboard, true);
    ASSERT_EQ(held_of(probe.get(), watched).size(),
              each.left_held.size() + each.held_on_keyboard.size());

    const auto released = release_chord_keys_left_held();
    ASSERT_TRUE(released.has_value()) << released.error();
    EXPECT_EQ(*released, each.let_go);
    EXPECT_EQ(held_of(probe.get(), watched), each.still_held);

    on_keyboard(probe.get(), keyboard.get(), each.held_on_keyboard, false);
    for (const KeySym key : each.still_held) {
      XTestFakeKeyEvent(probe.get(), XKeysymToKeycode(probe.get(), key), False, CurrentTime);
    }
    XSync(probe.get(), False);
  }
}

}  // namespace
}  // namespace brisel::platform::linux_x11
