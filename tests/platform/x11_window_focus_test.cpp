// Focus return against a real X server with a real window manager: Xvfb and openbox, started
// here, and GTK windows as the other applications. Skipped when either is missing.
#include <gtest/gtest.h>

#include "support_code/child_process.hpp"
#include "support_code/temp_dir.hpp"
#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "build_paths.hpp"
#include "commands/focus_return.hpp"
#include "fakes/fake_shell.hpp"
#include "platform/linux/x11_window_focus.hpp"

namespace brisel::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

// Gives the first item of a root window property, or nothing when it is absent, empty or of
// another type. The length of 1 counts 32-bit units, so a longer property still yields one item.
std::optional<unsigned long> root_window_property(Display* display, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1,
                     False, type, &actual, &format, &items, &after, &data);
  std::optional<unsigned long> value;
  // Xlib returns format 32 items as an array of long, 8 bytes each on 64-bit Linux, hence the cast
  // to unsigned long. The pointer can be non-null for an empty property, so the count is checked
  // as well.
  if (data != nullptr && actual == type && format == 32 && items == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

class X11Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << "Xvfb is not available";
    if (!test::program_exists("openbox")) GTEST_SKIP() << "openbox is not installed";
    const char* previous = std::getenv("DISPLAY");
    // Copied into a string, because the setenv below may invalidate the pointer that getenv
    // returned.
    if (previous != nullptr) previous_display_ = previous;
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    // A null name makes Xlib read DISPLAY, so the variable must already point at the test server.
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    const std::string home = home_.path().string();
    window_manager_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable"},
        std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_CACHE_HOME=" + home + "/cache"});
    // An EWMH window manager sets this root property once it runs. Before that, nobody would carry
    // out a request to activate a window.
    ASSERT_TRUE(wait_until([&] {
      return root_window_property(display_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).has_value();
    })) << "openbox did not start";
  }

  void TearDown() override {
    // The applications stop while the window manager and the server still run. The connection
    // closes before server_ is destroyed, because Xlib's default handler ends the whole process
    // when a connection breaks. It is null when SetUp skipped the test.
    apps_.clear();
    window_manager_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    if (previous_display_) {
      ::setenv("DISPLAY", previous_display_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }

  template <class F>
  static bool wait_until(F condition) {
    // Window managers react asynchronously, so the condition is polled. It runs many times and
    // must tolerate that.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Whether the window manager lists the window among its clients.
  bool managed(unsigned long window) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_),
                       XInternAtom(display_, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW,
                       &actual, &format, &items, &after, &data);
    bool found = false;
    for (unsigned long i = 0; data != nullptr && format == 32 && i < items; ++i) {
      found = found || reinterpret_cast<unsigned long*>(data)[i] == window;
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  // Gives 0 when the property is missing or no window is active; 0 is not a valid window id.
  unsigned long active() {
    return root_window_property(display_, "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0);
  }

  // Starts a GTK window as another application; its window id.
  unsigned long start_app() {
    apps_.push_back(
        std::make_unique<test::ChildProcess>(std::vector<std::string>{BRISEL_BUTTON_WINDOW_APP},
                                             std::vector<std::string>{"NO_AT_BRIDGE=1"}));
    // The child reports its window in a line such as "READY 4194307", and substr(6) drops the word
    // and the space. EXPECT is used because ASSERT needs a function that returns void. Without a
    // line the result is 0.
    const auto ready = apps_.back()->read_line(15s);
    EXPECT_TRUE(ready && ready->starts_with("READY ")) << "the window did not start";
    return ready ? std::stoul(ready->substr(6)) : 0;
  }

  // A window of this process, standing in for one of the program's own windows.
  unsigned long own_window() {
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 500, 400, 200, 100, 0, 0, 0);
    // Format 32 data is passed to Xlib as long, whatever its size. The pid is set before mapping,
    // so it is there when the window manager first sees the window.
    const long pid = ::getpid();
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display_, window);
    // Returns once the server has processed the requests, so other connections can see the window.
    XSync(display_, False);
    return window;
  }

  void make_active(X11WindowFocus& focus, std::int32_t pid, unsigned long window) {
    // The request is repeated at each poll, and its acceptance alone is not enough: the window
    // must also be the active one. A failed ASSERT leaves this helper only, and the calling test
    // goes on.
    ASSERT_TRUE(wait_until([&] { return focus.activate_process(pid) && active() == window; }))
        << "window " << window << " never became active";
  }

  test::XvfbServer server_;
  test::TempDir home_;
  std::optional<std::string> previous_display_;
  Display* display_ = nullptr;
  std::unique_ptr<test::ChildProcess> window_manager_;
  std::vector<std::unique_ptr<test::ChildProcess>> apps_;
};

TEST_F(X11Focus, TheApplicationThatWasActiveGetsTheFocusBackFromOurWindow) {
  X11WindowFocus focus;
  const unsigned long editor = start_app();
  const std::int32_t editor_pid = apps_.back()->pid();
  make_active(focus, editor_pid, editor);
  EXPECT_EQ(focus.frontmost_process().pid, editor_pid);
  EXPECT_FALSE(focus.frontmost_process().is_self);

  // Our window has to take the focus first; otherwise the editor would still be active and the
  // last check would pass without any focus return.
  const unsigned long ours = own_window();
  make_active(focus, ::getpid(), ours);
  EXPECT_TRUE(focus.frontmost_process().is_self);

  test::FakeShell shell;
  commands::activate_app_by_pid(shell, focus, {.app = {}, .pid = editor_pid, .own_window = {}});
  EXPECT_TRUE(wait_until([&] { return active() == editor; }));
}

TEST_F(X11Focus, AWindowThatVanishedBeforeTheFocusReturnsChangesNothing) {
  X11WindowFocus focus;
  const unsigned long gone = start_app();
  const std::int32_t gone_pid = apps_.back()->pid();
  // Seeing the window listed first makes the next wait prove its removal, since a window not yet
  // listed would also count as unmanaged.
  ASSERT_TRUE(wait_until([&] { return managed(gone); }));
  apps_.back()->stop();
  ASSERT_TRUE(wait_until([&] { return !managed(gone); }));
  const unsigned long ours = own_window();
  make_active(focus, ::getpid(), ours);
  test::FakeShell shell;
  commands::activate_app_by_pid(shell, focus, {.app = {}, .pid = gone_pid, .own_window = {}});
  XSync(display_, False);
  EXPECT_EQ(active(), ours);
  EXPECT_FALSE(focus.activate_process(0));
}

}  // namespace
}  // namespace brisel::platform::linux_x11
