/*
 * Checks the bar's geometry first as a plain function of monitor, position and drag, then the
 * running bar against an in-memory desktop. The running tests share a fixture whose time moves
 * only through scheduler.advance(), so delays such as a toast's life or the hover grace can be
 * tested to the cycle. A typical test places the bar with update_briselbar(), starts the tracking
 * loop, moves the cursor or changes a setting, advances the time and reads the window, the events
 * or the bar state. Placement has to come before bar_center(), which reads the window's rectangle.
 */
#include "feedback/briselbar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/fake_window_host.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"

namespace brisel::feedback {
namespace {

using namespace std::chrono_literals;
using platform::PhysicalPosition;
using platform::PhysicalRect;
using platform::PhysicalSize;
using state::BarPosition;
using test::make_monitor;

TEST(BarPlacement, RestingBarOnAScaledMonitor) {
  // Scale 2 doubles the bar to 272 by 68, the side margin of 16 to 32 and the bottom gap of 4 to
  // 8. So the centre is (3024 - 272) / 2 = 1376, the right is 3024 - 272 - 32 = 2720, and y is
  // 1888 - 68 - 8 = 1812.
  const auto retina = make_monitor({{0, 0}, {3024, 1888}}, 2);
  struct Case {
    BarPosition position;
    std::int32_t x;
  };
  for (const auto& [position, x] : {Case{BarPosition::center, 1376}, Case{BarPosition::left, 32},
                                    Case{BarPosition::right, 2720}}) {
    EXPECT_EQ(bar_placement(retina, position, false, 136, 34, 0),
              (PhysicalRect{{x, 1812}, {272, 68}}));
  }
}

TEST(BarPlacement, OffsetMonitorsDraggingAndNarrowAreas) {
  // The monitor spans x from -1920 to 0 and ends at y 1100, so y is 1100 - 34 - 4 = 1062. A drag
  // centres the bar on the cursor, -1000 - 68 = -1068, and is held between the margins at -1904
  // and -152.
  const auto side = make_monitor({{-1920, 100}, {1920, 1000}}, 1);
  struct Case {
    const char* why;
    platform::Monitor monitor;
    BarPosition position;
    bool dragging;
    std::int32_t drag_x;
    PhysicalRect expected;
  };
  // At scale 1.25 the height of 42.5 becomes 43, and y is 500 - 43 - 5 = 452. In the narrow case
  // the right limit, 10 + 100 - 136 - 16 = -42, lies left of the left limit, 10 + 16 = 26; the
  // left one wins.
  const Case cases[] = {
      {"center of an offset monitor",
       side,
       BarPosition::center,
       false,
       0,
       {{-1028, 1062}, {136, 34}}},
      {"right of an offset monitor", side, BarPosition::right, false, 0, {{-152, 1062}, {136, 34}}},
      {"drag follows the cursor", side, BarPosition::left, true, -1000, {{-1068, 1062}, {136, 34}}},
      {"drag near the left edge",
       side,
       BarPosition::right,
       true,
       -1919,
       {{-1904, 1062}, {136, 34}}},
      {"drag beyond the right edge",
       side,
       BarPosition::left,
       true,
       5000,
       {{-152, 1062}, {136, 34}}},
      {"half pixels round away from zero",
       make_monitor({{0, 0}, {1000, 500}}, 1.25),
       BarPosition::left,
       false,
       0,
       {{20, 452}, {170, 43}}},
      {"narrower than bar and margins",
       make_monitor({{10, 0}, {100, 200}}, 1),
       BarPosition::right,
       true,
       60,
       {{26, 162}, {136, 34}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bar_placement(c.monitor, c.position, c.dragging, 136, 34, c.drag_x), c.expected)
        << c.why;
  }
}

TEST(BarPlacement, ExtremeMonitorsNeverOverflow) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  constexpr auto huge = std::numeric_limits<std::uint32_t>::max();
  // An unusable scale drops the margins but still gives a window of one pixel. Its y is the bottom
  // edge, 5 + 100 = 105, so that minimum pixel is not taken off.
  const auto nan_scale = make_monitor({{5, 5}, {100, 100}}, std::nan(""));
  EXPECT_EQ(bar_placement(nan_scale, BarPosition::left, false, 136, 34, 0),
            (PhysicalRect{{5, 105}, {1, 1}}));
  const auto zero_scale = make_monitor({{0, 0}, {0, 0}}, 0);
  EXPECT_EQ(bar_placement(zero_scale, BarPosition::center, true, 136, 34, min),
            (PhysicalRect{{0, 0}, {1, 1}}));
  // Sizes and positions stop at the largest signed 32-bit value instead of wrapping round to
  // negative ones.
  const auto far = make_monitor({{max, max}, {huge, huge}}, 1e300);
  const auto placed = bar_placement(far, BarPosition::right, true, 420, 138, max);
  EXPECT_EQ(placed.size,
            (PhysicalSize{static_cast<std::uint32_t>(max), static_cast<std::uint32_t>(max)}));
  EXPECT_EQ(placed.position.x, max);
  // With no area at all the left margin still counts, giving min + 16, while y would fall below
  // the smallest value and stops there.
  const auto low = make_monitor({{min, min}, {0, 0}}, 1);
  EXPECT_EQ(bar_placement(low, BarPosition::right, false, 136, 34, 0).position,
            (PhysicalPosition{min + 16, min}));
}

// Wires a bar to the fakes. The tests change these members after the bar is made and expect it to
// see the change at its next update or cycle.
class BarTest : public testing::Test {
 protected:
  test::FakeWindowHost host;
  test::FakeFeedbackState app;
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler{clock};
  platform::FrontmostProcess frontmost{4242, false};
  // The detections the bar asked for, each waiting for its result.
  std::vector<BarHooks::AppFound> app_tasks;
  bool undo_available = false;
  // Declared last, so this pointer is released before the fakes that the bar works with.
  std::shared_ptr<Briselbar> bar;

  BarTest() {
    // The second monitor begins at x 1920, where the first one ends, and has scale 2, so a cursor
    // at 1920 or beyond tests both the move and the scaling.
    host.monitors.push_back(make_monitor({{0, 0}, {1920, 1080}}, 1));
    host.monitors.push_back(make_monitor({{1920, 0}, {1280, 1024}}, 2));
    host.add_window("briselbar");
    host.add_window("scratchpad");
    host.add_window("main");
    // On the first monitor and away from each resting place of the bar, so no test starts with a
    // hover.
    host.cursor = PhysicalPosition{10, 10};
    // The hooks read the fixture when they are called, so a test may change undo_available or
    // frontmost later. A detection is merely stored: the test decides when, and whether, it gets
    // its answer.
    BarHooks hooks{.can_undo_ai = [this] { return undo_available; },
                   .frontmost_pid = [this] { return frontmost; },
                   .detect_frontmost_app =
                       [this](BarHooks::AppFound found) { app_tasks.push_back(std::move(found)); }};
    bar = Briselbar::create({host, app, scheduler, clock, hooks});
  }

  const test::FakeWindowHost::Window& window() { return host.window("briselbar"); }

  // Halves the unsigned size before converting it, so that the sum with a possibly negative
  // position stays signed. A bar at 892, 1042 of 136 by 34 gives 960, 1059.
  PhysicalPosition bar_center() {
    const auto& rect = window().rect;
    return {
        static_cast<std::int32_t>(rect.position.x + static_cast<std::int32_t>(rect.size.width / 2)),
        static_cast<std::int32_t>(rect.position.y +
                                  static_cast<std::int32_t>(rect.size.height / 2))};
  }

  // Copies the state, so that what lock_bar_state() returns is gone by the end of the statement
  // and not held while the test calls the bar again.
  BarState state() { return *bar->lock_bar_state(); }
  // Needs at least one earlier update that sent a view, as back() must not be called on an empty
  // list.
  std::string last_view() { return host.payloads("brisel://briselbar").back(); }
};

TEST_F(BarTest, EnabledBarShowsAtRestAndIsPlacedOnlyWhenSomethingChanged) {
  bar->update_briselbar(false);
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(window().rect, (PhysicalRect{{892, 1042}, {136, 34}}));
  // Taken as a base because only further moves matter: an unchanged update adds none, while
  // passing true places the bar again even at the same spot.
  const int moves = window().moves;
  bar->update_briselbar(false);
  EXPECT_EQ(window().moves, moves);
  EXPECT_EQ(window().shows, 1);
  bar->update_briselbar(true);
  EXPECT_EQ(window().moves, moves + 1);
  // The page gets a view on each of the three updates, including the one that moved nothing.
  EXPECT_EQ(host.payloads("brisel://briselbar").size(), 3U);
}

TEST_F(BarTest, AMissingWindowMakesTheUpdateANoOp) {
  host.windows.erase("briselbar");
  bar->update_briselbar(true);
  EXPECT_TRUE(host.events.empty());
}

TEST_F(BarTest, ADisabledBarShowsOnlyWhileAToastLives) {
  app.settings.briselBar.enabled = false;
  bar->update_briselbar(false);
  EXPECT_FALSE(window().visible);

  bar->show_toast(ToastKind::info, "Copied", std::nullopt, {});
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(window().rect.size, (PhysicalSize{400, 100}));
  // One millisecond short of the toast's life of 8 s, then exactly at its end.
  scheduler.advance(7999ms);
  EXPECT_TRUE(window().visible);
  scheduler.advance(1ms);
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(state().toast);
}

TEST_F(BarTest, SuppressionHidesEvenAToastWhichSurvivesIt) {
  bar->update_briselbar(false);
  // Set by hand, as the tracking loop is not running here and would not notice a cursor.
  bar->lock_bar_state()->hovering = true;
  bar->set_briselbar_suppressed(true);
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(state().hovering) << "suppression ends hover and drag";

  bar->show_toast(ToastKind::language, "Sounds like Deutsch.", "Add", {"de"});
  EXPECT_FALSE(window().visible);
  EXPECT_EQ(state().last_width, 400) << "a toast sizes the bar even while suppressed";
  // Uses up 5 s of the toast's 8 s while it is hidden, so it is still alive when the suppression
  // ends.
  scheduler.advance(5s);
  bar->set_briselbar_suppressed(false);
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(window().rect.size, (PhysicalSize{400, 100}));
}

TEST_F(BarTest, HoveringExpandsOnlyAnEnabledBar) {
  app.settings.briselBar.enabled = false;
  bar->show_toast(ToastKind::info, "Note", std::nullopt, {});
  // The toast keeps its own size of 400 by 100; hovering does not turn it into the 420 by 138
  // panel.
  bar->lock_bar_state()->hovering = true;
  bar->update_briselbar(false);
  EXPECT_EQ(window().rect.size, (PhysicalSize{400, 100}));
  // Removed directly, which changes no window; the update after it has to notice and hide the bar.
  bar->lock_bar_state()->toast.reset();
  bar->update_briselbar(false);
  EXPECT_FALSE(window().visible) << "hovering alone never shows a disabled bar";
  EXPECT_EQ(state().last_width, 136);
}

// The hovered window is as tall as the page measured its panel, so that a hint wrapping to two
// lines (Russian) is not cut off; its bottom stays where it was. A measure out of bounds is
// bounded, and one made while nobody hovers waits for the next hover.
TEST_F(BarTest, TheHoveredBarTakesTheHeightItsPanelNeeds) {
  bar->update_briselbar(false);
  bar->lock_bar_state()->hovering = true;
  bar->update_briselbar(false);
  EXPECT_EQ(window().rect, (PhysicalRect{{750, 938}, {420, 138}})) << "before any measure";
  // The bottom edge stays at 1080 - 4 = 1076, so a height of 155 puts y at 921. Heights are held
  // between 34 and 400, and the last case shows that a bounded measure does not stick.
  const struct {
    double measured;
    std::uint32_t height;
  } cases[] = {{155, 155}, {120, 120}, {1e6, 400}, {0, 34}, {155, 155}};
  for (const auto& c : cases) {
    bar->set_panel_height(c.measured);
    EXPECT_EQ(window().rect,
              (PhysicalRect{{750, 1076 - static_cast<std::int32_t>(c.height)}, {420, c.height}}))
        << c.measured;
  }
  bar->lock_bar_state()->hovering = false;
  bar->update_briselbar(false);
  bar->set_panel_height(170);
  EXPECT_EQ(window().rect.size, (PhysicalSize{136, 34}));
  bar->lock_bar_state()->hovering = true;
  bar->update_briselbar(false);
  EXPECT_EQ(window().rect.size, (PhysicalSize{420, 170}));
}

TEST_F(BarTest, ViewJson) {
  // A single language leaves nothing to choose, so the view's list is empty; with two below, both
  // appear with their labels.
  app.settings.languageHints = {"en"};
  app.settings.shortcut = "CmdOrCtrl+Alt+Space";
  bar->update_briselbar(false);
  EXPECT_EQ(last_view(), R"({"enabled":true,"hovering":false,"expanded":false,"dragging":false,)"
                         R"("position":"center","toast":null,"languages":[],"activeLanguage":null,)"
                         R"("keyLabel":"Ctrl+Alt+Space","canUndoAi":false,)"
                         R"("place":{"x":892.0,"y":1042.0,"width":136.0,"height":34.0}})");

  app.settings.languageHints = {"en", "ko"};
  app.settings.activeLanguage = "ko";
  app.settings.briselBar.position = BarPosition::right;
  // A hold key takes the place of the shortcut in keyLabel.
  app.hold_key = 4;
  undo_available = true;
  bar->lock_bar_state()->hovering = true;
  // The view is the toast's, so `expanded` is false in spite of the hover. Its place is 1920 - 400
  // - 16 = 1504 across and 1080 - 100 - 4 = 976 down.
  bar->show_toast(ToastKind::learned, "Added \"Brisel\"", "Undo", {"Brisel"});
  EXPECT_EQ(
      last_view(),
      R"({"enabled":true,"hovering":true,"expanded":false,"dragging":false,)"
      R"("position":"right","toast":{"id":1,"kind":"learned","text":"Added \"Brisel\"",)"
      R"("action":"Undo"},"languages":[{"code":"en","label":"English"},)"
      R"({"code":"ko","label":"한국어"}],"activeLanguage":"ko","keyLabel":)" +
          support::json_quote(state::hold_key_label(state::HoldKey::rightControl)) +
          R"(,"canUndoAi":true,"place":{"x":1504.0,"y":976.0,"width":400.0,"height":100.0}})");
  // With the toast gone the same hover counts as expanded. The view is built straight from the
  // state, without an update.
  bar->lock_bar_state()->toast.reset();
  EXPECT_TRUE(bar->build_bar_view().expanded);
}

// The page is told where its window goes (in its own pixels) with the view it draws there, before
// the window moves: a press that reaches the page after the move is reckoned for an earlier place.
TEST_F(BarTest, TheViewTellsThePageWhereItsWindowGoesBeforeItMoves) {
  std::vector<std::pair<std::string, PhysicalRect>> sent;
  // Pairs each view with the rectangle the window has at that moment, which must still be the
  // previous one.
  host.on_emit = [&](std::string_view event, const std::string& payload) {
    if (event == "brisel://briselbar") sent.emplace_back(payload, window().rect);
  };
  bar->update_briselbar(false);
  bar->lock_bar_state()->hovering = true;
  bar->update_briselbar(false);
  host.cursor = PhysicalPosition{2500, 500};  // onto the monitor of scale 2
  bar->update_briselbar(true);
  bar->lock_bar_state()->dragging = true;
  bar->track_cycle();  // the moves of a drag are its own

  // Places are in the page's pixels, so the third is divided by scale 2: the window goes to x 1920
  // + (1280 - 840) / 2 = 2140, giving 1070, and to y 1024 - 276 - 8 = 740, giving 370.
  const std::string places[] = {
      R"({"x":892.0,"y":1042.0,"width":136.0,"height":34.0})",
      R"({"x":750.0,"y":938.0,"width":420.0,"height":138.0})",
      R"({"x":1070.0,"y":370.0,"width":420.0,"height":138.0})",
  };
  const PhysicalRect before[] = {{}, {{892, 1042}, {136, 34}}, {{750, 938}, {420, 138}}};
  // Three views for four steps: the drag cycle moves the bar without sending one.
  ASSERT_EQ(sent.size(), std::size(places));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto json = support::parse_json(sent[i].first);
    ASSERT_TRUE(json) << sent[i].first;
    EXPECT_EQ(support::write_json_compact(json->at("place")), places[i]) << i;
    EXPECT_EQ(sent[i].second, before[i]) << i << ": the window moved before the page was told";
  }
}

TEST_F(BarTest, EveryToastKindReachesThePageByName) {
  const std::pair<ToastKind, std::string> kinds[] = {{ToastKind::learned, "learned"},
                                                     {ToastKind::language, "language"},
                                                     {ToastKind::info, "info"}};
  for (const auto& [kind, name] : kinds) {
    bar->show_toast(kind, "Note", std::nullopt, {});
    const auto view = support::parse_json(last_view());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->at("toast").at("kind"), name);
  }
}

TEST_F(BarTest, HoverStartsAtOnceRecordsTheTargetAndEndsAfterTheGrace) {
  bar->update_briselbar(false);
  bar->start_tracking();
  host.cursor = bar_center();
  // One polling cycle is enough to start a hover.
  scheduler.advance(90ms);
  EXPECT_TRUE(state().hovering);
  EXPECT_EQ(window().rect.size, (PhysicalSize{420, 138}));
  EXPECT_EQ(state().target, (BarTarget{std::nullopt, 4242, std::nullopt, true}))
      << "the application is being found";
  ASSERT_EQ(app_tasks.size(), 1U);
  app_tasks.front()(state::AppContext{"Mail", state::AppCategory::email});
  // The answer names process 1, but the target is 4242, so it is ignored and Mail stays.
  bar->set_target_app(1, state::AppContext{"Other", state::AppCategory::other});
  EXPECT_EQ(state().target->app, (state::AppContext{"Mail", state::AppCategory::email}));
  EXPECT_FALSE(state().target->app_pending);
  // A later detection that found nothing leaves no outdated application behind.
  bar->set_target_app(1, std::nullopt);
  EXPECT_TRUE(state().target->app);
  bar->set_target_app(4242, std::nullopt);
  EXPECT_FALSE(state().target->app);

  // Away for 300 ms and back: still expanded, no new target.
  host.cursor = PhysicalPosition{5, 5};
  // Three cycles outside are still within the grace; coming back clears hover_left_at, so the next
  // absence counts from its own start.
  scheduler.advance(270ms);
  EXPECT_TRUE(state().hovering);
  host.cursor = bar_center();
  scheduler.advance(90ms);
  EXPECT_TRUE(state().hovering);
  EXPECT_FALSE(state().hover_left_at);
  EXPECT_EQ(app_tasks.size(), 1U);

  host.cursor = PhysicalPosition{5, 5};
  // The first cycle outside comes after 90 ms, so 360 ms of grace have passed here and the hover
  // holds. One more cycle makes it 450 ms and ends it.
  scheduler.advance(450ms);
  EXPECT_TRUE(state().hovering) << "the grace counts from the first cycle outside";
  scheduler.advance(90ms);
  EXPECT_FALSE(state().hovering);
  EXPECT_EQ(window().rect.size, (PhysicalSize{136, 34}));
}

TEST_F(BarTest, AStillCursorOutsideAsksOnlyForTheCursorUntilTheBarMoves) {
  bar->update_briselbar(false);
  bar->start_tracking();
  host.cursor = PhysicalPosition{20, 1050};  // beside the centred bar, where a left one would be
  // Lets one cycle examine the bar for this cursor position; the cycles counted after it can skip
  // that.
  scheduler.advance(90ms);
  const int queries = host.queries;
  // Ten cycles of 90 ms, each costing two queries.
  scheduler.advance(900ms);
  EXPECT_EQ(host.queries, queries + 10 * 2) << "per cycle: the window exists, the cursor";
  EXPECT_FALSE(state().hovering);

  // The bar is placed anew under the still cursor: the next cycle looks at the bar again.
  app.settings.briselBar.position = BarPosition::left;
  // Passing true places the bar at x 16 to 152, which takes in the cursor at 20.
  bar->update_briselbar(true);
  scheduler.advance(90ms);
  EXPECT_TRUE(state().hovering);
}

TEST_F(BarTest, HoverFromOwnScratchpadRemembersTheWindowWithoutAnAppTask) {
  // The frontmost process is the application itself, so the target records the focused window's
  // label and no detection is asked for.
  frontmost = {77, true};
  host.window("scratchpad").focused = true;
  bar->update_briselbar(false);
  bar->start_tracking();
  host.cursor = bar_center();
  scheduler.advance(90ms);
  EXPECT_EQ(state().target, (BarTarget{std::nullopt, 77, std::string("scratchpad")}));
  EXPECT_TRUE(app_tasks.empty());
}

TEST_F(BarTest, AHoveredToastStaysAndGoesSoonAfterHoverEnds) {
  bar->update_briselbar(false);
  bar->start_tracking();
  bar->show_toast(ToastKind::info, "Copied", std::nullopt, {});
  host.cursor = bar_center();
  // Longer than the toast's 8 s: the hover keeps it alive.
  scheduler.advance(10s);
  EXPECT_TRUE(state().toast);
  host.cursor = PhysicalPosition{5, 5};
  scheduler.advance(450ms + 90ms);
  EXPECT_FALSE(state().hovering);
  // After the hover the toast gets a short rest of its life, not a fresh 8 s.
  scheduler.advance(500ms);
  EXPECT_FALSE(state().toast);
}

TEST_F(BarTest, ANewerToastOwnsTheBar) {
  bar->update_briselbar(false);
  bar->show_toast(ToastKind::info, "first", std::nullopt, {});
  scheduler.advance(5s);
  bar->show_toast(ToastKind::info, "second", std::nullopt, {});
  EXPECT_EQ(state().toast->id, 2U);
  // Reaches 8 s from the first toast, when its timer would fire; it must not remove the second
  // one, which lasts until 13 s.
  scheduler.advance(3s);
  ASSERT_TRUE(state().toast);
  EXPECT_EQ(state().toast->text, "second");
  scheduler.advance(5s);
  EXPECT_FALSE(state().toast);
}

TEST_F(BarTest, TheBarFollowsTheCursorToAnotherMonitor) {
  bar->update_briselbar(false);
  bar->start_tracking();
  host.cursor = PhysicalPosition{2500, 500};
  scheduler.advance(1900ms);
  EXPECT_LT(window().rect.position.x, 1920) << "the monitor is checked at most every 2 s";
  scheduler.advance(200ms);
  // On the second monitor the bar doubles to 272 by 68, and x is 1920 + 504 = 2424.
  EXPECT_EQ(window().rect, (PhysicalRect{{1920 + (1280 - 272) / 2, 1024 - 68 - 8}, {272, 68}}));
}

TEST_F(BarTest, DraggingFollowsTheCursorEvery16Ms) {
  bar->update_briselbar(false);
  bar->start_tracking();
  scheduler.advance(90ms);
  bar->lock_bar_state()->dragging = true;
  host.cursor = PhysicalPosition{300, 1050};
  // The drag began between cycles, so the loop notices it at its next ordinary cycle and goes on
  // at 16 ms from there. The bar is centred on the cursor, hence the 68, half its width.
  scheduler.advance(90ms);
  EXPECT_EQ(window().rect.position.x, 300 - 68);
  host.cursor = PhysicalPosition{400, 1050};
  scheduler.advance(16ms);
  EXPECT_EQ(window().rect.position.x, 400 - 68);
}

TEST_F(BarTest, AHiddenBarsLoopAsksTheDesktopNothing) {
  app.settings.briselBar.enabled = false;
  bar->update_briselbar(false);
  bar->start_tracking();
  const int queries = host.queries;
  scheduler.advance(10s);
  EXPECT_EQ(host.queries, queries);
  EXPECT_EQ(scheduler.pending(), 0U) << "the loop rests while the bar is hidden";

  // Shown under the cursor: the loop runs again and sees the hover at once.
  app.settings.briselBar.enabled = true;
  bar->update_briselbar(false);
  host.cursor = bar_center();
  // No time passes: this runs what is already due, so showing the bar must have scheduled a cycle
  // at once.
  scheduler.advance(0ms);
  EXPECT_TRUE(state().hovering);
}

// Where the desktop tells of pointer motion, a loop whose cursor and bar have been still for
// longer than the 2 s monitor recheck waits for the pointer instead of asking for it; the pointer
// moving or the bar being placed anew wakes it, and every check works as before.
TEST_F(BarTest, AStillCursorLetsTheLoopRestUntilThePointerMovesOrTheBarIsPlaced) {
  // Set before tracking starts, so the loop can register for motion instead of polling for good.
  host.tells_pointer_motion = true;
  bar->update_briselbar(false);
  bar->start_tracking();
  const PhysicalPosition beside{20, 1050};  // beside the centred bar, where a left one would be
  host.move_pointer(beside);
  scheduler.advance(2s);
  EXPECT_EQ(scheduler.pending(), 1U) << "still for less than the monitor recheck: polling";
  // Brings the stillness to 2.5 s, past the recheck, so no timer is left and the waiter is
  // registered.
  scheduler.advance(500ms);
  EXPECT_EQ(scheduler.pending(), 0U);
  ASSERT_TRUE(host.motion_waiter);
  int queries = host.queries;
  scheduler.advance(60s);
  EXPECT_EQ(host.queries, queries) << "a resting loop asks the desktop nothing";

  // The pointer moves onto the bar: the hover starts at once.
  host.move_pointer(bar_center());
  scheduler.advance(0ms);
  EXPECT_TRUE(state().hovering);

  // Back beside the bar; once the grace is over and the stillness long enough, the loop rests.
  host.move_pointer(beside);
  // Covers both the 450 ms grace and more than 2 s of stillness after it.
  scheduler.advance(3s);
  EXPECT_FALSE(state().hovering);
  EXPECT_EQ(scheduler.pending(), 0U);

  // The bar is placed anew under the resting cursor: the loop looks at once.
  app.settings.briselBar.position = BarPosition::left;
  bar->update_briselbar(true);
  scheduler.advance(0ms);
  EXPECT_TRUE(state().hovering);

  // To the other monitor and still there: the bar follows within the 2 s recheck, then rests.
  host.move_pointer(PhysicalPosition{2500, 500});
  // Just over one recheck; the bar has moved by then, and the 3 s after it let the loop come to
  // rest again.
  scheduler.advance(2100ms);
  EXPECT_GE(window().rect.position.x, 1920);
  scheduler.advance(3s);
  EXPECT_EQ(scheduler.pending(), 0U);
  queries = host.queries;
  scheduler.advance(10s);
  EXPECT_EQ(host.queries, queries);
}

}  // namespace
}  // namespace brisel::feedback
