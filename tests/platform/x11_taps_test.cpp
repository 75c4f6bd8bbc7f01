// The key and mouse taps against a real X server: Xvfb started here, keys and buttons sent
// with XTest, the messages read from the controller channel. Skipped when Xvfb is missing.
#include <gtest/gtest.h>

#include "support_code/child_process.hpp"
#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "build_paths.hpp"
#include "commands/shortcut_handler.hpp"
#include "platform/linux/x11_key_tap.hpp"
#include "platform/linux/x11_mouse_tap.hpp"
#include "support/overloaded.hpp"
#include "support_code/controller_messages.hpp"

namespace brisel::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;
using controller::ControllerMessage;

using test::describe;

// Reads `count` messages, each within a generous wait, then looks a little longer for one too
// many.
std::vector<std::string> receive(runtime::Receiver<ControllerMessage>& receiver,
                                 std::size_t count) {
  std::vector<std::string> seen;
  while (seen.size() < count) {
    auto message = receiver.receive_for(10s);
    if (!message) break;
    seen.push_back(describe(*message));
  }
  while (auto extra = receiver.receive_for(300ms)) seen.push_back(describe(*extra));
  return seen;
}

// What a tap reported about itself, waited for from the test thread.
class ActiveLog {
 public:
  void add(bool active) {
    const std::lock_guard lock(mutex_);
    reports_.push_back(active);
    changed_.notify_all();
  }
  bool wait_for(bool active) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 15s,
                             [&] { return !reports_.empty() && reports_.back() == active; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> reports_;
};

struct XDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using TestDisplay = std::unique_ptr<Display, XDisplayCloser>;

class Taps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb is not available";
    typist_.reset(XOpenDisplay(server_->display().c_str()));
    ASSERT_TRUE(typist_);
  }

  void key(unsigned code, bool down) {
    XTestFakeKeyEvent(typist_.get(), code, down ? True : False, 0);
    XSync(typist_.get(), False);
  }
  unsigned letter(KeySym keysym) { return XKeysymToKeycode(typist_.get(), keysym); }

  std::unique_ptr<test::XvfbServer> server_ = std::make_unique<test::XvfbServer>();
  TestDisplay typist_;
  std::pair<runtime::Sender<ControllerMessage>, runtime::Receiver<ControllerMessage>> channel_ =
      runtime::make_channel<ControllerMessage>();
  ActiveLog active_;
};

TEST_F(Taps, KeySequencesReachTheControllerAsMessages) {
  auto hold_key = std::make_shared<std::atomic<std::uint8_t>>(hold_key_right_control);
  const X11KeyTap tap(hold_key,
                      {.on_key = commands::key_event_sender(channel_.first),
                       .on_active = [this](bool active) { active_.add(active); }},
                      {.display = server_->display(), .retry = 100ms});
  ASSERT_TRUE(active_.wait_for(true));

  // A step presses or releases a key, or sets the hold-key cell.
  struct Key {
    unsigned code;
    bool down;
  };
  struct SetHoldKey {
    std::uint8_t code;
  };
  using Step = std::variant<Key, SetHoldKey>;
  namespace k = keycode;
  const auto press = [](unsigned code) { return Step(Key{code, true}); };
  const auto release = [](unsigned code) { return Step(Key{code, false}); };
  const unsigned a = letter(XK_a);
  const unsigned b = letter(XK_b);
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"hold alone",
       {press(k::right_control), release(k::right_control)},
       {"HoldDown(0)", "HoldUp"}},
      {"hold, then Shift, Shift released, Super",
       {press(k::right_control), press(k::left_shift), release(k::left_shift), press(k::left_super),
        release(k::left_super), release(k::right_control)},
       {"HoldDown(0)", "ModifierAdded(1)", "OtherKey", "OtherKey", "HoldUp"}},
      {"Shift first, then hold",
       {press(k::left_shift), press(k::right_control), release(k::right_control),
        release(k::left_shift)},
       {"HoldDown(1)", "HoldUp"}},
      {"hold Right Ctrl, then Alt, then left Ctrl",
       {press(k::right_control), press(k::left_alt), release(k::left_alt), press(k::left_control),
        release(k::left_control), release(k::right_control)},
       {"HoldDown(0)", "ModifierAdded(2)", "OtherKey", "OtherKey", "HoldUp"}},
      {"Escape with nothing held", {press(k::escape), release(k::escape)}, {"Escape"}},
      {"letters while held, with auto-repeat",
       {press(k::right_control), press(a), press(a), press(a), release(a), press(b), release(b),
        release(k::right_control)},
       {"HoldDown(0)", "OtherKey", "OtherKey", "HoldUp"}},
      {"hold key set to off while held",
       {press(k::right_control), SetHoldKey{0}, press(a), release(a), release(k::right_control),
        SetHoldKey{hold_key_right_control}},
       {"HoldDown(0)", "HoldUp"}},
      {"Right Alt as the hold key, Ctrl added",
       {SetHoldKey{hold_key_right_alt}, press(k::right_alt), press(k::left_control),
        release(k::left_control), release(k::right_alt), SetHoldKey{hold_key_right_control}},
       {"HoldDown(0)", "ModifierAdded(2)", "HoldUp"}},
      {"fn never fires",
       {SetHoldKey{hold_key_fn}, press(k::right_control), release(k::right_control),
        SetHoldKey{hold_key_right_control}},
       {}},
  };
  // The tap reads the cell when it handles an event, later than the test sent it; before the
  // cell changes, an Escape (always reported) shows that every earlier key has been handled.
  const auto settle = [&](std::vector<std::string>& seen) {
    key(k::escape, true);
    key(k::escape, false);
    while (auto message = channel_.second.receive_for(10s)) {
      if (describe(*message) == "Escape") return;
      seen.push_back(describe(*message));
    }
    ADD_FAILURE() << "the tap never reported the Escape sent to settle it";
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    for (const auto& step : c.steps) {
      std::visit(support::Overloaded{[&](const Key& s) { key(s.code, s.down); },
                                     [&](const SetHoldKey& s) {
                                       settle(seen);
                                       hold_key->store(s.code);
                                     }},
                 step);
    }
    const auto rest =
        receive(channel_.second, c.expected.size() - std::min(c.expected.size(), seen.size()));
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// Raw key events carry no auto-repeat; the tap repeats a held Escape at the keyboard's rate
// and stops when it is let go.
TEST_F(Taps, AHeldEscapeIsReportedAgainWithEachRepeat) {
  auto hold_key = std::make_shared<std::atomic<std::uint8_t>>(hold_key_right_control);
  const X11KeyTap tap(hold_key,
                      {.on_key = commands::key_event_sender(channel_.first),
                       .on_active = [this](bool active) { active_.add(active); }},
                      {.display = server_->display(), .retry = 100ms});
  ASSERT_TRUE(active_.wait_for(true));
  ASSERT_TRUE(XkbSetAutoRepeatRate(typist_.get(), XkbUseCoreKbd, 150, 50));
  XSync(typist_.get(), False);
  // The press and two repeats, however long a busy server takes to send them.
  key(keycode::escape, true);
  for (int report = 0; report < 3; ++report) {
    const auto message = channel_.second.receive_for(10s);
    ASSERT_TRUE(message) << "report " << report << " of the held Escape did not come";
    EXPECT_EQ(describe(*message), "Escape");
  }
  key(keycode::escape, false);
  // Repeats sent before the tap read the release, and none after it. (A key pressed to show
  // that the tap has read the release would itself end the repeat.)
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until) {
    if (auto message = channel_.second.receive_for(50ms)) {
      EXPECT_EQ(describe(*message), "Escape");
    }
  }
  EXPECT_FALSE(channel_.second.receive_for(300ms)) << "no repeat after the release";
}

TEST_F(Taps, AKeyTapThatLosesItsServerReportsItAndLives) {
  auto hold_key = std::make_shared<std::atomic<std::uint8_t>>(hold_key_right_control);
  const X11KeyTap tap(hold_key,
                      {.on_key = commands::key_event_sender(channel_.first),
                       .on_active = [this](bool active) { active_.add(active); }},
                      {.display = server_->display(), .retry = 100ms});
  ASSERT_TRUE(active_.wait_for(true));
  key(keycode::right_control, true);
  EXPECT_EQ(receive(channel_.second, 1), std::vector<std::string>{"HoldDown(0)"});
  typist_.reset();  // the test's own Xlib connection would end the process with the server
  server_.reset();
  EXPECT_TRUE(active_.wait_for(false));
  // The hold that can no longer be seen to end is released.
  EXPECT_EQ(receive(channel_.second, 1), std::vector<std::string>{"HoldUp"});
}

TEST_F(Taps, AKeyTapWithoutAServerKeepsTryingQuietly) {
  auto hold_key = std::make_shared<std::atomic<std::uint8_t>>(hold_key_right_control);
  const X11KeyTap tap(hold_key, {.on_key = {}, .on_active = [this](bool a) { active_.add(a); }},
                      {.display = ":65534", .retry = 50ms});
  EXPECT_TRUE(active_.wait_for(false));
}

// The mouse tap with a GTK window under the pointer.
class MouseTaps : public Taps {
 protected:
  void SetUp() override {
    Taps::SetUp();
    if (IsSkipped()) return;
    window_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{BRISEL_BUTTON_WINDOW_APP, "--display=" + server_->display()},
        std::vector<std::string>{"NO_AT_BRIDGE=1"});
    const auto ready = window_->read_line(15s);
    ASSERT_TRUE(ready && ready->starts_with("READY ")) << "the window did not start";
    XTestFakeMotionEvent(typist_.get(), 0, 100, 100, 0);
    XSync(typist_.get(), False);
  }

  void button(unsigned number, bool down) {
    XTestFakeButtonEvent(typist_.get(), number, down ? True : False, 0);
    XSync(typist_.get(), False);
  }

  // Waits until another client can no longer grab the button on the root window (the tap holds
  // it), or with `held` false until it can again (the tap let it go).
  void wait_until_grabbed(unsigned number, bool held = true) {
    const TestDisplay probe(XOpenDisplay(server_->display().c_str()));
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      grab_refused_ = false;
      const auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) grab_refused_ = true;
        return 0;
      });
      XGrabButton(probe.get(), number, AnyModifier, DefaultRootWindow(probe.get()), False,
                  ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None);
      XSync(probe.get(), False);
      XUngrabButton(probe.get(), number, AnyModifier, DefaultRootWindow(probe.get()));
      XSync(probe.get(), False);
      XSetErrorHandler(previous);
      if (grab_refused_ == held) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the tap never " << (held ? "grabbed" : "let go of") << " button " << number;
  }

  // The tap's next report, waited for.
  std::string next_report() {
    const auto message = channel_.second.receive_for(10s);
    return message ? describe(*message) : "nothing";
  }

  // A button event, and the line the window prints for it: none when no window gets it.
  struct Click {
    unsigned number;
    bool down;
    std::string window_sees;
  };

  // Sends each event once the window has printed the line of the one before, as a person's next
  // click comes after the last one was taken: sent at once, the events that queue in the server
  // behind the tap's answer to its grab do not all reach the window when they are let go.
  void click(const std::vector<Click>& clicks, const std::string& name) {
    for (const auto& [number, down, window_sees] : clicks) {
      button(number, down);
      if (!window_sees.empty()) {
        EXPECT_EQ(window_->read_line(10s), window_sees) << name;
      }
    }
  }

  // What the tap reported up to now, without waiting a fixed time: the back button (the
  // configured one) is held and the middle button clicked. The pointer waits for the tap's
  // answer to the back button's press, and the tap reports before it answers; the middle
  // button's press then goes through the tap's grab, which sends it on to the window. So once
  // the window has that press, every report up to the hold's is in the channel. (A release that
  // ends the grab lets the pointer go before the tap has read it: its report may come later.)
  // The hold's own reports are checked and left out.
  std::vector<std::string> reports(const std::string& name) {
    click({{8, true, ""}, {2, true, "PRESS 2"}}, name);
    std::vector<std::string> seen;
    while (auto message = channel_.second.try_receive()) seen.push_back(describe(*message));
    if (seen.empty() || seen.back() != "HoldDown(0)") {
      ADD_FAILURE() << name << ": the tap did not report the hold that settles it";
    } else {
      seen.pop_back();
    }
    click({{2, false, "RELEASE 2"}, {8, false, "RELEASE 8"}}, name);
    EXPECT_EQ(next_report(), "HoldUp") << name;
    return seen;
  }

  static inline bool grab_refused_ = false;
  std::unique_ptr<test::ChildProcess> window_;
};

TEST_F(MouseTaps, TheConfiguredButtonNeverReachesTheWindowAndTheOthersDo) {
  auto setting = std::make_shared<std::atomic<std::uint8_t>>(2);  // back
  const X11MouseTap tap(setting, commands::mouse_button_sender(channel_.first),
                        {.display = server_->display(), .retry = 100ms});
  wait_until_grabbed(8);
  // The window's next line is the middle button's: the back button never reached it.
  click({{8, true, ""}, {8, false, ""}, {2, true, "PRESS 2"}, {2, false, "RELEASE 2"}}, "back");
  EXPECT_EQ(reports("back"), (std::vector<std::string>{"HoldDown(0)", "HoldUp"}));
}

// A tap that answers a release late, after the next hold has begun (its thread kept from
// running, as on a busy machine): the answer belongs to a grab that has ended and must not let
// the new one run on unanswered, or a click of another button during the new hold is held back
// from the window.
TEST_F(MouseTaps, ALateTapLeavesTheNextHoldToItsOwnAnswers) {
  auto setting = std::make_shared<std::atomic<std::uint8_t>>(2);  // back
  std::mutex mutex;
  std::condition_variable changed;
  bool first_release_seen = false;
  bool let_go = false;
  auto report = commands::mouse_button_sender(channel_.first);
  const X11MouseTap tap(setting,
                        [&](bool pressed) {
                          report(pressed);
                          if (pressed) return;
                          std::unique_lock lock(mutex);
                          if (first_release_seen) return;
                          first_release_seen = true;
                          changed.notify_all();
                          changed.wait(lock, [&] { return let_go; });
                        },
                        {.display = server_->display(), .retry = 100ms});
  wait_until_grabbed(8);
  button(8, true);
  EXPECT_EQ(next_report(), "HoldDown(0)");
  button(8, false);
  EXPECT_EQ(next_report(), "HoldUp");
  // The tap is held between reading the release and answering it; the next hold begins.
  button(8, true);
  {
    const std::lock_guard lock(mutex);
    let_go = true;
  }
  changed.notify_all();
  EXPECT_EQ(next_report(), "HoldDown(0)");
  click({{2, true, "PRESS 2"}, {2, false, "RELEASE 2"}, {8, false, "RELEASE 8"}}, "late tap");
  EXPECT_EQ(next_report(), "HoldUp");
}

// While the configured button is held, clicks of the other buttons reach the window under the
// pointer as they are. (The held button's release then goes to that window too: X gives it
// every pointer event until all buttons are up.)
TEST_F(MouseTaps, OtherButtonsPassThroughWhileTheConfiguredOneIsHeld) {
  auto setting = std::make_shared<std::atomic<std::uint8_t>>(2);  // back
  const X11MouseTap tap(setting, commands::mouse_button_sender(channel_.first),
                        {.display = server_->display(), .retry = 100ms});
  wait_until_grabbed(8);
  click({{8, true, ""},
         {1, true, "PRESS 1"},
         {1, false, "RELEASE 1"},
         {3, true, "PRESS 3"},
         {3, false, "RELEASE 3"},
         {8, false, "RELEASE 8"}},
        "back held");
  EXPECT_EQ(reports("back held"), (std::vector<std::string>{"HoldDown(0)", "HoldUp"}));
  // The grab is back for the next hold, which again reaches no window: reports() holds the
  // back button and shows that the window's next line is the middle button's.
  EXPECT_EQ(reports("the next hold"), std::vector<std::string>{});
}

// A press of the configured button while another button is down goes to the application that
// holds the pointer then, not to the tap's grab: that press is the application's alone, and
// the tap does not start a hold the application also reacts to.
TEST_F(MouseTaps, APressThatAnApplicationsGrabTookIsNotReported) {
  auto setting = std::make_shared<std::atomic<std::uint8_t>>(2);  // back
  const X11MouseTap tap(setting, commands::mouse_button_sender(channel_.first),
                        {.display = server_->display(), .retry = 100ms});
  wait_until_grabbed(8);
  struct Case {
    std::string name;
    std::vector<Click> clicks;
    std::vector<std::string> reported;
  };
  const std::vector<Case> cases{
      {"left held, then back",
       {{1, true, "PRESS 1"},
        {8, true, "PRESS 8"},
        {8, false, "RELEASE 8"},
        {1, false, "RELEASE 1"}},
       {}},
      {"back held, left pressed, back pressed again while left is down",
       {{8, true, ""},
        {1, true, "PRESS 1"},
        {8, false, "RELEASE 8"},
        {8, true, "PRESS 8"},
        {1, false, "RELEASE 1"},
        {8, false, "RELEASE 8"}},
       {"HoldDown(0)", "HoldUp"}},
  };
  for (const auto& c : cases) {
    click(c.clicks, c.name);
    EXPECT_EQ(reports(c.name), c.reported) << c.name;
  }
  // The grab is still the tap's for the next hold: reports() holds the back button.
  EXPECT_EQ(reports("the next hold"), std::vector<std::string>{});
}

TEST_F(MouseTaps, TurningTheSettingOffWhileHeldReleasesAndGivesTheButtonBack) {
  auto setting = std::make_shared<std::atomic<std::uint8_t>>(2);  // back
  X11MouseTap tap(setting, commands::mouse_button_sender(channel_.first),
                  {.display = server_->display(), .retry = 100ms});
  wait_until_grabbed(8);
  button(8, true);
  EXPECT_EQ(next_report(), "HoldDown(0)");
  setting->store(0);
  tap.setting_changed();
  EXPECT_EQ(next_report(), "HoldUp");
  wait_until_grabbed(8, false);
  // Given back: the back button's release and its next click reach the window.
  click({{8, false, "RELEASE 8"}, {8, true, "PRESS 8"}, {8, false, "RELEASE 8"}}, "given back");
  // Taken again: the presses while it was given back were not reported.
  setting->store(2);
  tap.setting_changed();
  wait_until_grabbed(8);
  EXPECT_EQ(reports("taken again"), std::vector<std::string>{});
}

}  // namespace
}  // namespace brisel::platform::linux_x11
