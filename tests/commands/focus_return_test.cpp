/*
 * Covers where the focus goes back to: a window of the program itself, the process of another
 * application, or nowhere. A fake window focus is told which process is in front and records the
 * process ids it is asked to activate, while the fake shell holds the focus of the program's own
 * windows. The second test reads the remembered target from a real bar built over fakes.
 */
#include "commands/focus_return.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_shell.hpp"
#include "fakes/fake_window_host.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"

namespace brisel::commands {
namespace {

class FakeWindowFocus final : public platform::WindowFocus {
 public:
  platform::FrontmostProcess frontmost{};
  std::vector<std::int32_t> activated;

  platform::FrontmostProcess frontmost_process() override { return frontmost; }
  bool activate_process(std::int32_t pid) override {
    activated.push_back(pid);
    return true;
  }
};

TEST(FocusReturn, GivesTheFocusBackOnlyWhereTheTargetSays) {
  const state::AppContext app{.name = "Editor", .category = state::AppCategory::document};
  struct Case {
    const char* name;
    feedback::BarTarget target;
    platform::FrontmostProcess frontmost;
    std::vector<std::int32_t> activated;
    const char* focused_window;  // the program's window that has the focus afterwards
  };
  // A target is an application, its process id and, where set, a label of one of our windows; the
  // frontmost pair is a process id and whether that process is ours. With {app, 77} and {1, true}
  // process 77 is activated, but with {99, false} the user has already moved on and nothing is. A
  // label takes precedence over the process id: even the unknown "nowhere" does not fall back to
  // 77.
  const std::vector<Case> cases{
      {"our scratchpad, whoever is in front now",
       {app, 77, "scratchpad"},
       {99, false},
       {},
       "scratchpad"},
      {"another application while we are in front", {app, 77, {}}, {1, true}, {77}, nullptr},
      {"another application is in front already", {app, 77, {}}, {99, false}, {}, nullptr},
      {"no process", {{}, 0, {}}, {1, true}, {}, nullptr},
      {"a window of ours that does not exist", {{}, 77, "nowhere"}, {1, true}, {}, nullptr},
  };
  for (const auto& c : cases) {
    // Fresh fakes for each case, so an activation in one cannot count in the next.
    test::FakeShell shell;
    FakeWindowFocus focus;
    focus.frontmost = c.frontmost;
    activate_app_by_pid(shell, focus, c.target);
    EXPECT_EQ(focus.activated, c.activated) << c.name;
    for (const auto& [label, window] : shell.windows) {
      EXPECT_EQ(window.focused, c.focused_window != nullptr && label == c.focused_window)
          << c.name << ": " << label;
    }
  }
}

TEST(FocusReturn, TheRememberedTargetIsACopyAndEmptyBeforeAnyHover) {
  test::FakeWindowHost host;
  test::FakeFeedbackState app;
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler{clock};
  const auto bar = feedback::Briselbar::create({host, app, scheduler, clock, {}});
  EXPECT_EQ(last_frontmost_app(*bar), feedback::BarTarget{});
  const feedback::BarTarget target{
      state::AppContext{.name = "Mail", .category = state::AppCategory::email}, 42, {}};
  // The lock is a temporary that ends with this statement, so it is not held while
  // last_frontmost_app runs.
  bar->lock_bar_state()->target = target;
  auto copy = last_frontmost_app(*bar);
  EXPECT_EQ(copy, target);
  copy.pid = 1;
  EXPECT_EQ(bar->lock_bar_state()->target, target);
}

}  // namespace
}  // namespace brisel::commands
