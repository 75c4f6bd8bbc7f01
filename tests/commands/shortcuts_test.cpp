// The shortcut setup, the temporary cancel shortcut, the shortcut handler and the mouse
// listener, over the in-memory shell.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "commands/cancel_shortcut.hpp"
#include "commands/shortcut_handler.hpp"
#include "commands/shortcut_registry.hpp"
#include "commands/shortcut_setup.hpp"
#include "fakes/fake_shell.hpp"
#include "runtime/clock.hpp"
#include "state/i18n.hpp"
#include "support_code/controller_messages.hpp"

namespace brisel::commands {
namespace {

using controller::ControllerMessage;

using test::describe;

// The names of the messages sent. Every release carries the instant its listener saw it (the
// controller measures a double tap between those), which has passed by now.
std::vector<std::string> drain(runtime::Receiver<ControllerMessage>& receiver) {
  std::vector<std::string> seen;
  // try_receive does not wait, so the loop ends when the queue is empty and the function can also
  // show that nothing was sent.
  while (auto message = receiver.try_receive()) {
    // The description of a release is just "HoldUp", so its instant would go unnoticed in the
    // comparisons and is checked here. The test for a value comes first because the instant is
    // optional.
    if (const auto* release = std::get_if<controller::HoldUp>(&*message)) {
      EXPECT_TRUE(release->seen && *release->seen <= runtime::system_clock().monotonic_now())
          << "a release without the instant it was seen";
    }
    seen.push_back(describe(*message));
  }
  return seen;
}

// The id stands for the keys and not for their spelling: "ctrl+alt+d" and "Ctrl+Alt+D" collide in
// the tests below. A text that does not parse makes value() throw, so a typing mistake in a test
// shows at once.
std::uint32_t id_of(const char* text) { return shell::parse_shortcut(text).value().id; }

// Holds the shell, the registry and the error list that setup, cancel shortcut and handler share.
// The tests compare the registry's rows with the shell's registrations, because the two have to
// change together.
class Shortcuts : public ::testing::Test {
 protected:
  Shortcuts() { state::set_current_ui_language("en"); }

  // Runs a task on this thread; its main-thread calls run whenever it waits for them, as the
  // main loop would run them. Polled: a spawned task keeps its context busy until it ends.
  void run(runtime::Task<void> task) {
    runtime::asio::io_context context;
    bool done = false;
    std::exception_ptr failure;
    // The completion handler only notes the end and the exception. The exception is thrown again
    // after the loop, on the test's own stack, where the framework reports it.
    runtime::asio::co_spawn(context, std::move(task), [&](std::exception_ptr error) {
      done = true;
      failure = error;
    });
    // The limit turns a task that waits for ever into a failed test instead of a hanging one.
    for (int round = 0; round < 10 && !done; ++round) {
      // poll() stops a context that has run out of work, and a stopped context runs nothing more.
      // The restart lets the next round pick up what run_posted() has woken.
      context.restart();
      context.poll();
      shell.run_posted();
    }
    ASSERT_TRUE(done) << "the task never resumed";
    if (failure) std::rethrow_exception(failure);
  }

  // The setting is passed as a function that keeps its own copy of the text, since the parameter
  // is gone when the task asks for it. The shell and the registry are the fixture's own.
  CancelShortcutAccess access(std::optional<std::string> cancel) {
    return {.shell = shell, .registry = registry, .cancel_setting = [cancel] { return cancel; }};
  }

  // A copy, so a list taken before a step can be compared with the one after it.
  std::vector<ShortcutRow> rows() { return registry.actions().copy(); }

  test::FakeShell shell;
  ShortcutRegistry registry;
  state::Locked<ShortcutErrors> errors{{}};
};

TEST_F(Shortcuts, SetupRegistersTheFourShortcutsAndExplainsEachFailure) {
  // The fake shell refuses to register an id in this list, as the system does for keys another
  // program holds.
  shell.taken_hotkey_ids.push_back(id_of("Ctrl+Alt+T"));
  state::Settings settings;
  settings.shortcut = "  Ctrl+Alt+D ";
  settings.handsFreeShortcut = "ctrl+alt+d";  // the same keys as "shortcut"
  settings.pasteLastShortcut = "Ctrl+Alt+T";  // held by another program
  settings.scratchpadShortcut = "Ctrl+Nope";
  settings.cancelShortcut = "Shift+";
  reregister_shortcuts(shell, registry, settings, errors);

  // A shortcut that fails leaves no row, and one failure does not stop the ones after it from
  // being tried.
  EXPECT_EQ(rows(), (std::vector<ShortcutRow>{{id_of("Ctrl+Alt+D"), ShortcutAction::dictation}}));
  ASSERT_EQ(shell.shortcuts.size(), 1u);
  EXPECT_EQ(shell.shortcuts[0].id, id_of("Ctrl+Alt+D"));
  using enum state::ShortcutFault;
  // Each error keeps the shortcut as the user wrote it, here in lower case for the duplicate. Only
  // not_a_key also names the part at fault.
  const ShortcutErrors expected{
      {"handsFreeShortcut", {"ctrl+alt+d", duplicate, ""}},
      {"pasteLastShortcut", {"Ctrl+Alt+T", taken, ""}},
      {"scratchpadShortcut", {"Ctrl+Nope", not_a_key, "Nope"}},
      {"cancelShortcut", {"Shift+", empty_part, ""}},
  };
  EXPECT_EQ(errors.copy(), expected);
}

TEST_F(Shortcuts, SetupStartsAfreshAndForgetsTheCancelShortcutAndOldErrors) {
  state::Settings settings;
  settings.scratchpadShortcut = "Nope+";
  reregister_shortcuts(shell, registry, settings, errors);
  EXPECT_EQ(errors.copy().size(), 1u);
  // Registered after the setup, as at the start of a dictation, so the next setup finds one more
  // registration than the settings account for.
  run(register_cancel_shortcut(access("Ctrl+Shift+X")));
  ASSERT_TRUE(registry.cancel_slot().copy().has_value());

  settings.scratchpadShortcut = "   ";  // blanks only: no shortcut
  settings.handsFreeShortcut = "Super+H";
  // Setup drops the old registrations, the cancel shortcut's too. The slot must be emptied with
  // them, or it would go on claiming a shortcut that is no longer registered.
  reregister_shortcuts(shell, registry, settings, errors);
  EXPECT_EQ(errors.copy(), ShortcutErrors{});
  EXPECT_FALSE(registry.cancel_slot().copy().has_value());
  // Cmd+Ctrl+V is the default for paste-last, which this test leaves alone. That makes two
  // registrations; a third would be the forgotten cancel shortcut.
  EXPECT_EQ(rows(), (std::vector<ShortcutRow>{{id_of("Super+H"), ShortcutAction::hands_free},
                                              {id_of("Cmd+Ctrl+V"), ShortcutAction::paste_last}}));
  EXPECT_EQ(shell.shortcuts.size(), 2u);
}

TEST_F(Shortcuts, TheCancelShortcutComesWithEachDictationAndGoesWithIt) {
  state::Settings settings;
  reregister_shortcuts(shell, registry, settings, errors);
  const auto cancel = access("Ctrl+Shift+X");
  const ShortcutRow cancel_row{id_of("Ctrl+Shift+X"), ShortcutAction::cancel};
  // The second pass shows that removal leaves nothing behind that would block the next
  // registration. With the default paste-last shortcut the count goes from 1 to 2 and back to 1
  // each time.
  for (int dictation = 0; dictation < 2; ++dictation) {
    run(register_cancel_shortcut(cancel));
    run(register_cancel_shortcut(cancel));  // already registered: nothing more
    EXPECT_EQ(std::ranges::count(rows(), cancel_row), 1) << dictation;
    EXPECT_EQ(registry.action_for_id(cancel_row.hotkey_id), ShortcutAction::cancel);
    EXPECT_EQ(shell.shortcuts.size(), 2u);
    run(unregister_cancel_shortcut(cancel));
    EXPECT_EQ(std::ranges::count(rows(), cancel_row), 0) << dictation;
    EXPECT_EQ(shell.shortcuts.size(), 1u);
  }
  // Back to idle without a cancel shortcut changes nothing.
  const auto before = rows();
  // The slot is already empty here. The call must not take away the paste-last shortcut, the only
  // one left.
  run(unregister_cancel_shortcut(cancel));
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(shell.shortcuts.size(), 1u);
}

TEST_F(Shortcuts, ACancelShortcutThatCannotBeHadIsQuietlyLeftOut) {
  state::Settings settings;
  settings.handsFreeShortcut = "Ctrl+Alt+H";
  reregister_shortcuts(shell, registry, settings, errors);
  shell.taken_hotkey_ids.push_back(id_of("Ctrl+Alt+T"));
  const auto before = rows();
  // In turn: no setting, a shortcut that does not parse, the hands-free keys in another spelling,
  // the default paste-last keys and keys held by another program. The duplicates matter most,
  // since a second row for the same id could later be removed together with the first one's
  // registration.
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>{}, std::optional<std::string>{"Ctrl+"},
        std::optional<std::string>{"ctrl+ALT+h"}, std::optional<std::string>{"Cmd+Ctrl+V"},
        std::optional<std::string>{"Ctrl+Alt+T"}}) {
    run(register_cancel_shortcut(access(setting)));
    EXPECT_EQ(rows(), before) << setting.value_or("(none)");
    EXPECT_FALSE(registry.cancel_slot().copy().has_value());
  }
  // The hands-free shortcut keeps its keys.
  EXPECT_EQ(registry.action_for_id(id_of("Ctrl+Alt+H")), ShortcutAction::hands_free);
  EXPECT_EQ(shell.shortcuts.size(), 2u);
}

TEST_F(Shortcuts, ACancelRegistrationWaitingWhenTheLoopStopsEndsWithNothingRegistered) {
  // After the exit the main loop runs no more posted work. The task must still end by itself,
  // which run() checks, and must not leave a row without a registration.
  shell.exit(0);
  run(register_cancel_shortcut(access("Ctrl+Shift+X")));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(shell.shortcuts.empty());
}

TEST_F(Shortcuts, TheHandlerActsOnEachShortcutAsItsActionSays) {
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  // The rows are written directly, with small made-up ids, so the handler's lookup is tested
  // without parsing or registering.
  registry.actions().replace({{1, ShortcutAction::dictation},
                              {2, ShortcutAction::hands_free},
                              {3, ShortcutAction::paste_last},
                              {4, ShortcutAction::cancel},
                              {1, ShortcutAction::cancel}});  // the first row of an id counts
  int pastes = 0;
  const std::function<void()> paste_last = [&] { ++pastes; };
  struct Case {
    std::uint32_t id;
    shell::ShortcutState state;
    std::vector<std::string> sent;
    int pastes;
  };
  using enum shell::ShortcutState;
  // Only dictation reacts to the release, because it lasts as long as the keys are held. The
  // others act once, on the press, and an id without a row does nothing.
  const std::vector<Case> cases{
      {1, pressed, {"HoldDown(0)"}, 0},
      {1, released, {"HoldUp"}, 0},
      {2, pressed, {"Toggle"}, 0},
      {2, released, {}, 0},
      {3, pressed, {}, 1},
      {3, released, {}, 0},
      {4, pressed, {"Cancel"}, 0},
      {4, released, {}, 0},
      {99, pressed, {}, 0},
      {99, released, {}, 0},
  };
  for (const auto& c : cases) {
    pastes = 0;
    on_global_shortcut(shell, sender, registry, paste_last, c.id, c.state);
    EXPECT_EQ(drain(receiver), c.sent) << c.id << (c.state == pressed ? " pressed" : " released");
    EXPECT_EQ(pastes, c.pastes) << c.id;
  }
  // With the controller gone, shortcuts do nothing and nothing fails.
  { auto gone = std::move(receiver); }
  on_global_shortcut(shell, sender, registry, paste_last, 1, pressed);
  // The paste function is empty here. Calling an empty std::function throws, so the handler has to
  // test it first.
  on_global_shortcut(shell, sender, registry, {}, 3, pressed);
}

TEST_F(Shortcuts, TheScratchpadShortcutBringsItForwardOrHidesItWhenInFront) {
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  registry.actions().replace({{7, ShortcutAction::scratchpad}});
  auto& pad = shell.windows["scratchpad"];
  const auto press = [&] {
    on_global_shortcut(shell, sender, registry, {}, 7, shell::ShortcutState::pressed);
  };
  press();  // hidden: shown and focused
  EXPECT_TRUE(pad.visible);
  EXPECT_TRUE(pad.focused);
  // The release must do nothing, or one keystroke would show the window and hide it again.
  on_global_shortcut(shell, sender, registry, {}, 7, shell::ShortcutState::released);
  EXPECT_TRUE(pad.visible);
  press();  // in front: hidden
  EXPECT_FALSE(pad.visible);
  // Shows the window again after it was hidden, so that the next press finds it visible but
  // without the focus.
  press();
  (void)shell.focus_window("main");  // visible behind another window: brought forward
  press();
  EXPECT_TRUE(pad.visible);
  EXPECT_TRUE(pad.focused);
  // The reference pad is invalid from here on and must not be used again.
  shell.windows.erase("scratchpad");
  press();  // no window: nothing
  // The scratchpad is handled on the shell alone; the controller hears nothing of it.
  EXPECT_TRUE(drain(receiver).empty());
}

// The number in an event passes unchanged into HoldDown and ModifierAdded. A mouse button has no
// number of its own and sends HoldDown(0), as the dictation shortcut does.
TEST(TapMessages, KeyAndMouseEventsBecomeControllerMessages) {
  using platform::KeyEventKind;
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  const auto keys = key_event_sender(sender);
  keys({KeyEventKind::hold_down, 2});
  keys({KeyEventKind::hold_up, 0});
  keys({KeyEventKind::modifier_added, 1});
  keys({KeyEventKind::other_key, 0});
  keys({KeyEventKind::escape, 0});
  const auto mouse = mouse_button_sender(sender);
  mouse(true);
  mouse(false);
  EXPECT_EQ(drain(receiver),
            (std::vector<std::string>{"HoldDown(2)", "HoldUp", "ModifierAdded(1)", "OtherKey",
                                      "Escape", "HoldDown(0)", "HoldUp"}));
  { auto gone = std::move(receiver); }
  keys({KeyEventKind::escape, 0});  // dropped
  mouse(true);
}

// Counts how often the listener reports a changed setting. The listener owns the tap, so the count
// lives in the test, outside it, and must outlive it.
class FakeMouseTap final : public platform::MouseTap {
 public:
  explicit FakeMouseTap(int& changes) : changes_(changes) {}
  void setting_changed() override { ++changes_; }

 private:
  int& changes_;
};

TEST(MouseListener, StartsTheTapOnceWhenAButtonIsFirstConfiguredAndFollowsChanges) {
  auto cell = std::make_shared<std::atomic<std::uint8_t>>(0);
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  int starts = 0;
  int changes = 0;
  platform::MouseTapLogic::PressSink on_press;
  // The function stands in for starting the real tap. It keeps the press sink, which lets the test
  // press the button later, and hands the tap over to the listener.
  MouseListener listener(cell, sender, [&](MouseListener::Cell, auto press) {
    ++starts;
    on_press = std::move(press);
    return std::make_unique<FakeMouseTap>(changes);
  });
  listener.start_mouse_listener();  // off: nothing
  EXPECT_EQ(starts, 0);
  // Code 1 starts the tap. Codes 0 and 2 then find it running and only call setting_changed(), so
  // there is 1 start and 2 changes. Switching off does not end the tap.
  for (const std::uint8_t code : {1, 0, 2}) {  // middle, off, back
    cell->store(code);
    listener.start_mouse_listener();
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(changes, 2);
  ASSERT_TRUE(on_press);
  on_press(true);
  on_press(false);
  EXPECT_EQ(drain(receiver), (std::vector<std::string>{"HoldDown(0)", "HoldUp"}));
}

}  // namespace
}  // namespace brisel::commands
