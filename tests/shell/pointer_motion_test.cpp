// GoogleTest comes before X11's headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "shell/gtk/pointer_motion.hpp"
#include "support_code/xvfb_server.hpp"

#include <X11/extensions/XInput2.h>

#include <array>
#include <chrono>
#include <thread>

namespace brisel::shell::gtk {
namespace {

// A window of "the program" on a display of its own, the watch on the same connection, and a
// second connection that moves the pointer as another client would.
class PointerMotionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    display = XOpenDisplay(server.display().c_str());
    mover = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    ASSERT_NE(mover, nullptr);
    watch = std::make_unique<PointerMotionWatch>(display);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 200, 50, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
  }
  void TearDown() override {
    watch.reset();
    if (mover != nullptr) XCloseDisplay(mover);
    if (display != nullptr) XCloseDisplay(display);
  }

  // The toolkit asks for crossings either as core events or as X input 2 events.
  void select_crossings(bool xinput2) {
    XSelectInput(display, window, xinput2 ? NoEventMask : EnterWindowMask | LeaveWindowMask);
    if (xinput2) {
      int major = 2;
      int minor = 2;
      ASSERT_EQ(XIQueryVersion(display, &major, &minor), Success);
      std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
      XISetMask(bits.data(), XI_Enter);
      XISetMask(bits.data(), XI_Leave);
      XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
      XISelectEvents(display, window, &mask, 1);
    }
    XSync(display, False);
  }

  // A jump of the pointer, as scripts and some window managers make it: no device moved.
  void warp_to(int x, int y) {
    XWarpPointer(mover, 0, DefaultRootWindow(mover), 0, 0, 0, 0, x, y);
    XSync(mover, False);
  }

  // Hands the events to the watch until it called back (or 5 s passed); whether it did, and
  // whether it took any crossing event from the toolkit.
  bool told(bool* crossing_taken = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (moves == 0 && std::chrono::steady_clock::now() < deadline) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const bool taken = watch->handle_event(event);
        const bool crossing = event.type == EnterNotify || event.type == LeaveNotify ||
                              (event.type == GenericEvent && (event.xcookie.evtype == XI_Enter ||
                                                              event.xcookie.evtype == XI_Leave));
        if (crossing && taken && crossing_taken != nullptr) *crossing_taken = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return moves > 0;
  }

  void arm() {
    moves = 0;
    ASSERT_TRUE(watch->arm([this] { ++moves; }));
  }

  test::XvfbServer server;
  Display* display = nullptr;
  Display* mover = nullptr;
  unsigned long window = 0;
  std::unique_ptr<PointerMotionWatch> watch;
  int moves = 0;
};

// The floating bar's tracking rests on this watch: a jump onto the bar or off it that went
// untold left the bar closed under the pointer, or open for minutes after it had gone.
TEST_F(PointerMotionWatchTest, APointerThatJumpsOntoAWindowOrOffItIsTold) {
  for (const bool xinput2 : {false, true}) {
    SCOPED_TRACE(xinput2 ? "X input 2 crossings" : "core crossings");
    select_crossings(xinput2);
    warp_to(10, 10);
    XSync(display, False);
    XSync(display, True);  // what happened before the watch was armed is not its business

    arm();
    warp_to(150, 120);
    bool crossing_taken = false;
    EXPECT_TRUE(told(&crossing_taken)) << "a jump onto the window";
    arm();
    warp_to(600, 400);
    EXPECT_TRUE(told(&crossing_taken)) << "a jump off the window";
    EXPECT_FALSE(crossing_taken) << "the toolkit's own crossing events were taken from it";
  }
}

}  // namespace
}  // namespace brisel::shell::gtk
