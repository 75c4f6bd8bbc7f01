#include "feedback/overlay.hpp"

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
using state::OverlayPhase;
using state::OverlayPosition;
using test::make_monitor;

// Expected values follow from margins multiplied by the monitor's scale: 24 at the sides, 44 at
// the top and 96 at the bottom. On retina (scale 2, top at 50), topRight gives x = 2880 - 1040 -
// 48 = 1792 and y = 50 + 88 = 138, and the bottom positions give y = 50 + 1750 - 232 - 192 = 1376.
TEST(OverlayPlacement, EachPositionOnScaledAndOffsetMonitors) {
  struct Case {
    OverlayPosition position;
    platform::Monitor monitor;
    PhysicalSize window;
    PhysicalPosition expected;
  };
  const auto retina = make_monitor({{0, 50}, {2880, 1750}}, 2);
  const auto right = make_monitor({{1920, 0}, {1920, 1080}}, 1);
  // A negative origin shows that offsets are added to the monitor's own position: bottomLeft gives
  // x = -1280 + 24 = -1256 and y = -200 + 1024 - 190 - 96 = 538.
  const auto left = make_monitor({{-1280, -200}, {1280, 1024}}, 1);
  const Case cases[] = {
      {OverlayPosition::bottomCenter, retina, {1040, 232}, {920, 1376}},
      {OverlayPosition::topRight, retina, {1040, 232}, {1792, 138}},
      {OverlayPosition::bottomLeft, retina, {1040, 232}, {48, 1376}},
      {OverlayPosition::topLeft, retina, {1040, 232}, {48, 138}},
      {OverlayPosition::topCenter, retina, {1040, 232}, {920, 138}},
      {OverlayPosition::bottomRight, retina, {1040, 232}, {1792, 1376}},
      {OverlayPosition::topLeft, right, {520, 190}, {1944, 44}},
      {OverlayPosition::topCenter, right, {520, 190}, {2620, 44}},
      {OverlayPosition::topRight, right, {520, 190}, {3296, 44}},
      {OverlayPosition::bottomCenter, right, {520, 190}, {2620, 794}},
      {OverlayPosition::bottomLeft, left, {520, 190}, {-1256, 538}},
      {OverlayPosition::bottomRight, left, {520, 190}, {-544, 538}},
      // An odd free width of 1001 pixels puts the window 500 pixels in.
      {OverlayPosition::topCenter, make_monitor({{0, 0}, {1521, 800}}, 1), {520, 190}, {500, 44}},
      // A window wider than the area: the halving truncates toward zero.
      {OverlayPosition::topCenter, make_monitor({{0, 0}, {301, 800}}, 1), {520, 190}, {-109, 44}},
  };
  // The case number in the failure message is the distance of c from the start of the array, so c
  // has to stay a reference; a copy would have an unrelated address.
  for (const auto& c : cases) {
    EXPECT_EQ(overlay_placement(c.position, c.monitor, c.window), c.expected)
        << "case " << (&c - cases);
  }
}

// Results must clamp to the 32-bit range, and odd scales must still give a defined position. The
// cases cover a scale that is NaN, zero, huge and negative infinity, along with positions and
// sizes at the limits of their types.
TEST(OverlayPlacement, ExtremeMonitorsSaturateInsteadOfOverflowing) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  constexpr auto huge = std::numeric_limits<std::uint32_t>::max();
  const double nan = std::nan("");
  EXPECT_EQ(overlay_placement(OverlayPosition::topLeft, make_monitor({{10, 20}, {0, 0}}, nan),
                              {100, 100}),
            (PhysicalPosition{10, 20}))
      << "a margin that is not a number is 0";
  // With a scale of 0 both margins vanish and the empty area leaves only the window's size to
  // subtract, hence -100 and -50.
  EXPECT_EQ(
      overlay_placement(OverlayPosition::bottomRight, make_monitor({{0, 0}, {0, 0}}, 0), {100, 50}),
      (PhysicalPosition{-100, -50}));
  // The margin must be limited before it is subtracted. The right edge is about 6.4e9, so taking
  // off a full 24 * 1e12 would drive x to the minimum instead of the expected maximum.
  EXPECT_EQ(overlay_placement(OverlayPosition::topRight,
                              make_monitor({{max, max}, {huge, huge}}, 1e12), {0, 0}),
            (PhysicalPosition{max, max}));
  // Only y saturates here: x is min + 24, which still fits, while subtracting the huge height and
  // the bottom margin from min goes below the range.
  EXPECT_EQ(overlay_placement(OverlayPosition::bottomLeft, make_monitor({{min, min}, {0, 0}}, 1),
                              {huge, huge}),
            (PhysicalPosition{min + 24, min}));
  EXPECT_EQ(overlay_placement(
                OverlayPosition::topLeft,
                make_monitor({{0, 0}, {10, 10}}, -std::numeric_limits<double>::infinity()), {1, 1}),
            (PhysicalPosition{min, min}));
}

// Compares the whole text, so it fixes the order of the members as well as their presence. Unset
// members are written as null rather than left out, and quotes inside a message are escaped.
TEST(OverlayState, JsonHasAllEightMembers) {
  EXPECT_EQ(write_overlay_state_json(OverlayState{}),
            R"({"phase":"idle","mode":null,"message":null,"keyLabel":null,"task":null,)"
            R"("badge":null,"notice":null,"detail":null})");
  OverlayState error;
  error.phase = OverlayPhase::error;
  error.message = "No \"speech\"";
  EXPECT_EQ(write_overlay_state_json(error),
            R"({"phase":"error","mode":null,"message":"No \"speech\"","keyLabel":null,)"
            R"("task":null,"badge":null,"notice":null,"detail":null})");
}

// One member of the state's JSON form.
support::Json json_member(const OverlayState& state, const char* key) {
  // If the text doesn't parse, an empty Json is returned, so the caller's comparison with a name
  // fails instead of reading through an empty result.
  const auto json = support::parse_json(write_overlay_state_json(state));
  return json ? json->at(key) : support::Json();
}

TEST(OverlayState, JsonNamesEveryPhaseModeTaskAndStep) {
  using state::DictationTask;
  using state::TriggerMode;
  // std::pair deduces const char* for each literal, which gives the entries one common type
  // although the names differ in length; a braced list in a range-for needs that.
  for (const auto& [phase, name] :
       {std::pair{OverlayPhase::idle, "idle"}, std::pair{OverlayPhase::listening, "listening"},
        std::pair{OverlayPhase::processing, "processing"}, std::pair{OverlayPhase::error, "error"},
        std::pair{OverlayPhase::notice, "notice"}}) {
    OverlayState shown;
    shown.phase = phase;
    EXPECT_EQ(json_member(shown, "phase"), name);
  }
  // The phase stays idle in this loop and the two below, so these members must be written whatever
  // the phase is.
  for (const auto& [mode, name] :
       {std::pair{TriggerMode::hold, "hold"}, std::pair{TriggerMode::handsFree, "handsFree"}}) {
    OverlayState shown;
    shown.mode = mode;
    EXPECT_EQ(json_member(shown, "mode"), name);
  }
  for (const auto& [task, name] : {std::pair{DictationTask::dictate, "dictate"},
                                   std::pair{DictationTask::translate, "translate"},
                                   std::pair{DictationTask::command, "command"}}) {
    OverlayState shown;
    shown.task = task;
    EXPECT_EQ(json_member(shown, "task"), name);
  }
  for (const auto& [step, name] : {std::pair{ProcessingStep::transcribing, "transcribing"},
                                   std::pair{ProcessingStep::polishing, "polishing"},
                                   std::pair{ProcessingStep::translating, "translating"},
                                   std::pair{ProcessingStep::thinking, "thinking"}}) {
    OverlayState shown;
    shown.detail = step;
    EXPECT_EQ(json_member(shown, "detail"), name);
  }
}

// Member order matters: the scheduler is built from the clock, the bar from the four fakes and the
// overlay from the bar, so each must be declared after what it uses. Destruction then runs the
// other way round.
class OverlayTest : public testing::Test {
 protected:
  test::FakeWindowHost host;
  test::FakeFeedbackState app;
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler{clock};
  std::shared_ptr<feedback::Briselbar> bar =
      feedback::Briselbar::create({host, app, scheduler, clock, {}});
  std::shared_ptr<Overlay> overlay = Overlay::create({host, app, *bar, scheduler});

  OverlayTest() {
    // The two monitors touch at x = 2880, and the overlay starts at x = 3000, on the second one.
    // Tests that need another monitor move the window first.
    host.monitors.push_back(make_monitor({{0, 50}, {2880, 1750}}, 2));
    host.monitors.push_back(make_monitor({{2880, 0}, {1920, 1080}}, 1));
    host.add_window("overlay", {{3000, 10}, {1040, 232}});
    host.add_window("briselbar");
    bar->update_briselbar(false);
  }
};

TEST_F(OverlayTest, ShowingPlacesOnTheWindowsMonitorAndHidesTheBar) {
  ASSERT_TRUE(host.window("briselbar").visible);
  app.settings.overlay.position = state::OverlayPosition::topRight;
  // Moves the window onto the first monitor, so the expected place is computed from that one: 2880
  // - 1040 - 48 = 1792. Left at its starting place, it would be put on the second monitor.
  host.window("overlay").rect.position = {100, 100};
  overlay->show_overlay();
  EXPECT_EQ(host.window("overlay").rect.position, (PhysicalPosition{1792, 138}));
  EXPECT_TRUE(host.window("overlay").visible);
  EXPECT_FALSE(host.window("briselbar").visible);

  overlay->hide_overlay();
  EXPECT_FALSE(host.window("overlay").visible);
  EXPECT_TRUE(host.window("briselbar").visible) << "the enabled bar comes back";
}

// No monitor contains (-5000, -5000), so the first in the list serves as the primary one. The
// untouched position setting acts as bottomCenter: x = (2880 - 1040) / 2 = 920.
TEST_F(OverlayTest, WithoutAMonitorUnderTheWindowThePrimaryOneIsUsed) {
  host.window("overlay").rect.position = {-5000, -5000};
  overlay->show_overlay();
  EXPECT_EQ(host.window("overlay").rect.position, (PhysicalPosition{920, 1376}));

  // With no monitor at all there is nothing to compute a place from, yet the window must still be
  // shown where it is.
  host.monitors.clear();
  host.window("overlay").rect.position = {7, 7};
  overlay->show_overlay();
  EXPECT_EQ(host.window("overlay").rect.position, (PhysicalPosition{7, 7})) << "not moved";
  EXPECT_TRUE(host.window("overlay").visible);
}

TEST_F(OverlayTest, AMissingWindowMakesShowAndHideDoNothing) {
  host.windows.erase("overlay");
  overlay->show_overlay();
  EXPECT_TRUE(host.window("briselbar").visible) << "the bar is not suppressed";
  // Has no expectation of its own: the test passes if the call returns normally without a window.
  overlay->hide_overlay();
}

// Both calls send a payload, but only set_overlay_state changes app.phase. The count of 2 also
// shows that the fixture's setup sent nothing on this channel.
TEST_F(OverlayTest, SetStoresThePhaseAndEmitDoesNot) {
  OverlayState processing;
  processing.phase = OverlayPhase::processing;
  processing.detail = ProcessingStep::polishing;
  overlay->set_overlay_state(processing);
  EXPECT_EQ(app.phase, OverlayPhase::processing);
  EXPECT_EQ(host.payloads("brisel://state").back(), write_overlay_state_json(processing));

  overlay->emit_overlay_state(OverlayState{});
  EXPECT_EQ(app.phase, OverlayPhase::processing);
  EXPECT_EQ(host.payloads("brisel://state").size(), 2U);
}

// A non-zero hold key wins over the shortcut; without either, the label is the word "shortcut".
// The badge depends on the task: a translation shows its target language, or the code in capitals
// when it is unknown ("xx" becomes "XX"), a command shows "Command" and dictation has none.
TEST_F(OverlayTest, ListeningStateNamesTheKeyAndTheBadge) {
  struct Case {
    std::uint8_t hold_key;
    std::optional<std::string> shortcut;
    state::DictationTask task;
    std::string translate_to;
    std::string key_label;
    std::optional<std::string> badge;
  };
  const Case cases[] = {
      {4, "Alt+D", state::DictationTask::dictate, "en",
       state::hold_key_label(state::HoldKey::rightControl), std::nullopt},
      {0, "Alt+Shift+D", state::DictationTask::translate, "ko", "Alt+Shift+D", "\u2192 한국어"},
      {0, "Cmd+Option+D", state::DictationTask::dictate, "en", "Super+Alt+D", std::nullopt},
      {0, std::nullopt, state::DictationTask::translate, "xx", "shortcut", "\u2192 XX"},
      {0, std::nullopt, state::DictationTask::command, "en", "shortcut", "Command"},
  };
  for (const auto& c : cases) {
    // All three inputs are overwritten for each case, since the app state is shared by the whole
    // loop and the label and badge are derived from it during the call.
    app.hold_key = c.hold_key;
    app.settings.shortcut = c.shortcut;
    app.settings.translateTo = c.translate_to;
    overlay->set_listening_state(c.task, MicrophoneNotice{MicrophoneNotice::Kind::fallback, "USB"},
                                 state::TriggerMode::handsFree);
    OverlayState expected;
    expected.phase = OverlayPhase::listening;
    expected.mode = state::TriggerMode::handsFree;
    expected.keyLabel = c.key_label;
    expected.task = c.task;
    expected.badge = c.badge;
    // The sentence is the English one, so this relies on English being the current UI language.
    // The device name sits between the isolate characters U+2068 and U+2069.
    expected.notice = "Your chosen microphone isn't connected. Using “\u2068USB\u2069”.";
    EXPECT_EQ(host.payloads("brisel://state").back(), write_overlay_state_json(expected));
    EXPECT_EQ(app.phase, OverlayPhase::listening);
  }
}

TEST_F(OverlayTest, PreviewEndsAfterThreeAndAHalfSecondsOnlyWhenStillIdle) {
  overlay->show_overlay();
  overlay->end_overlay_preview();
  // Stops one millisecond short of the 3500 ms limit, so the next step pins the exact moment of
  // hiding.
  scheduler.advance(3499ms);
  EXPECT_TRUE(host.window("overlay").visible);
  scheduler.advance(1ms);
  EXPECT_FALSE(host.window("overlay").visible);
  EXPECT_EQ(host.payloads("brisel://state").back(), write_overlay_state_json(OverlayState{}));

  overlay->show_overlay();
  overlay->end_overlay_preview();
  // Set after the preview's end was requested, so the test passes only if the phase is read when
  // the timer fires, not when it is scheduled.
  app.phase = OverlayPhase::listening;  // a dictation started meanwhile
  // Counted before time advances, because a preview that ends would also send an idle state; an
  // unchanged count shows that the listening display wasn't overwritten.
  const auto states = host.payloads("brisel://state").size();
  scheduler.advance(4s);
  EXPECT_TRUE(host.window("overlay").visible);
  EXPECT_EQ(host.payloads("brisel://state").size(), states);
}

}  // namespace
}  // namespace brisel::feedback
