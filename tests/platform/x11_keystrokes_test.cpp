// Keys that a killed process pressed through XTest and never let go of, against a real X server
// (Xvfb, started here). Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include "support_code/scoped_env.hpp"
#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <memory>
#include <string>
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

  struct Case {
    const char* what;
    std::vector<KeySym> left_held;
    std::vector<std::string> let_go;
    std::vector<KeySym> still_held;
  };
  const Case cases[] = {
      {"a paste cut short", {XK_Control_L, XK_v}, {"Control_L", "v"}, {}},
      {"a terminal's paste cut short", {XK_Shift_L, XK_Insert}, {"Shift_L", "Insert"}, {}},
      {"a copy cut short beside a key no chord presses",
       {XK_Control_L, XK_Shift_L, XK_c, XK_a},
       {"Control_L", "Shift_L", "c"},
       {XK_a}},
      {"nothing held", {}, {}, {}},
  };
  const std::vector<KeySym> watched{XK_Control_L, XK_Shift_L, XK_v, XK_c, XK_Insert, XK_a};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    leave_held(server.display(), each.left_held);
    ASSERT_EQ(held_of(probe.get(), watched).size(), each.left_held.size());

    const auto released = release_chord_keys_left_held();
    ASSERT_TRUE(released.has_value()) << released.error();
    EXPECT_EQ(*released, each.let_go);
    EXPECT_EQ(held_of(probe.get(), watched), each.still_held);

    for (const KeySym key : each.still_held) {
      XTestFakeKeyEvent(probe.get(), XKeysymToKeycode(probe.get(), key), False, CurrentTime);
    }
    XSync(probe.get(), False);
  }
}

}  // namespace
}  // namespace brisel::platform::linux_x11
