// GoogleTest comes before X11's headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "shell/gtk/global_shortcuts.hpp"
#include "support_code/xvfb_server.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

namespace brisel::shell::gtk {
namespace {

// One call of the callback, kept so that a test can check the number and order of deliveries after
// pumping.
struct Delivered {
  std::uint32_t id;
  ShortcutState state;
};

class GlobalShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp with display and shortcuts still null. TearDown runs all the
    // same, which is why it tests the display before closing it.
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    shortcuts =
        std::make_unique<GlobalShortcuts>(display, [this](std::uint32_t id, ShortcutState state) {
          delivered.push_back({id, state});
        });
  }
  void TearDown() override {
    // The shortcuts object works on this connection and its callback writes to delivered, so it
    // goes first, while both still exist.
    shortcuts.reset();
    if (display != nullptr) XCloseDisplay(display);
  }

  // Sends keys from a second connection, as another client's keyboard would.
  void send_keys(const std::vector<std::pair<KeySym, bool>>& keys) {
    Display* typist = XOpenDisplay(server.display().c_str());
    for (const auto& [keysym, down] : keys) {
      // XTest takes keycodes, not keysyms, so each keysym is looked up in the server's current
      // keyboard mapping.
      XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, keysym), down ? True : False, 0);
    }
    // Xlib buffers requests. The sync sends them and waits until the server has handled them, so
    // the key events exist before pump starts to read.
    XSync(typist, False);
    XCloseDisplay(typist);
  }

  // Handles events until `expected` deliveries arrived (or 5 s passed), then a little longer to
  // catch any delivery too many.
  void pump(std::size_t expected) {
    using namespace std::chrono;
    // The deadline has two uses: first the 5 s limit, then, once enough deliveries are in, the end
    // of a 200 ms settling time. If too few arrive, pump simply returns and the caller's check of
    // the count fails.
    auto deadline = steady_clock::now() + seconds(5);
    bool settling = false;
    while (steady_clock::now() < deadline) {
      // XNextEvent blocks on an empty queue, so it is called only while XPending reports events;
      // otherwise the deadline could not end the loop.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        shortcuts->handle_event(event);
      }
      // The flag lets the deadline be moved once only. Without it each round would push the end
      // another 200 ms away and the loop would not finish.
      if (!settling && delivered.size() >= expected) {
        settling = true;
        deadline = steady_clock::now() + milliseconds(200);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  test::XvfbServer server;
  Display* display = nullptr;
  std::unique_ptr<GlobalShortcuts> shortcuts;
  std::vector<Delivered> delivered;
};

TEST_F(GlobalShortcutsTest, PressAndReleaseAreDeliveredOnceEach) {
  const auto hotkey = parse_shortcut("Ctrl+Alt+K").value();
  ASSERT_TRUE(shortcuts->register_hotkey(hotkey).has_value());
  // K goes down twice with no release in between, as a held key may report it. Seven key events
  // must still give just one press and one release.
  send_keys({{XK_Control_L, true},
             {XK_Alt_L, true},
             {XK_k, true},
             {XK_k, true},
             {XK_k, false},
             {XK_Alt_L, false},
             {XK_Control_L, false}});
  pump(2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].id, hotkey.id);
  EXPECT_EQ(delivered[0].state, ShortcutState::pressed);
  EXPECT_EQ(delivered[1].state, ShortcutState::released);
}

TEST_F(GlobalShortcutsTest, CapsLockDoesNotHideAPressAndOtherKeysPassBy) {
  ASSERT_TRUE(shortcuts->register_hotkey(parse_shortcut("Ctrl+Alt+K").value()).has_value());
  // Caps Lock is switched on before the combination and off after it. X matches a key grab against
  // the exact modifier state, locks included, so a grab for Ctrl+Alt alone would miss this press.
  // The last K comes without modifiers and must add nothing, which leaves two deliveries.
  send_keys({{XK_Caps_Lock, true},
             {XK_Caps_Lock, false},
             {XK_Control_L, true},
             {XK_Alt_L, true},
             {XK_k, true},
             {XK_k, false},
             {XK_Alt_L, false},
             {XK_Control_L, false},
             {XK_Caps_Lock, true},
             {XK_Caps_Lock, false},
             {XK_k, true},
             {XK_k, false}});
  pump(2);
  EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(GlobalShortcutsTest, KeysHeldByAnotherProgramAreAConflict) {
  const auto hotkey = parse_shortcut("Ctrl+Shift+J").value();
  Display* other = XOpenDisplay(server.display().c_str());
  // X lets only one client grab a given key and modifier combination on a window. The sync below
  // makes sure that the server holds this grab before the registration is tried.
  XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | ShiftMask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  const auto result = shortcuts->register_hotkey(hotkey);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), state::ShortcutFault::taken);
  XCloseDisplay(other);
  // The server drops a client's grabs when its connection closes, so the same hotkey is free now.
  // This also shows that the refused attempt left no record behind, since a second registration of
  // a held hotkey fails, as the next line checks.
  EXPECT_TRUE(shortcuts->register_hotkey(hotkey).has_value());
  EXPECT_FALSE(shortcuts->register_hotkey(hotkey).has_value());
  EXPECT_TRUE(shortcuts->unregister_hotkey(hotkey).has_value());
  EXPECT_FALSE(shortcuts->unregister_hotkey(hotkey).has_value());
}

}  // namespace
}  // namespace brisel::shell::gtk
