/*
 * Plays key presses and other controller messages through a ControllerHarness and checks what
 * comes of them: the state, the open microphone streams and the calls logged by the harness's
 * services. Time stands still until a test advances the harness clock, which is what lets the 130
 * ms hold threshold, the idle timer of an error and the duration limits fall due. Reading the log
 * also empties it, so several tests read it once just to look at what follows. Results and late
 * messages carry the generation of their dictation, and several tests send or await one that
 * belongs to a dictation already over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

#include "fakes/controller_harness.hpp"
#include "state/i18n.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Compares whole entries, so "paste:" does not find "paste:Hello."; a test that knows just the
// beginning of an entry has to search by prefix itself.
bool has(const Log& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

TEST(DictationRoads, AShortTapOpensAndClosesTheMicrophoneAndShowsNothing) {
  ControllerHarness h;
  h.send(controller::HoldDown{0});
  EXPECT_EQ(h.services.audio_host->live_streams(), 1);
  h.advance(100ms);
  h.send(controller::HoldUp{});
  h.advance(500ms);  // the threshold of the tap arrives late and is dropped
  EXPECT_EQ(h.state_name(), "Idle");
  EXPECT_EQ(h.services.audio_host->live_streams(), 0);
  EXPECT_TRUE(h.controller.last_tap().has_value());
  // The whole log is compared, so an overlay or a main window shown in between would fail the
  // test. The sound is restored although nothing was muted.
  EXPECT_EQ(h.services.take_log(), (Log{"timer:130", "restore"}));
}

// The second release comes `gap` after the first, as the key listener saw them; each start of
// the microphone takes `start` of the controller's time, so that it gets to a release after the
// start that came before it.
std::string after_two_taps(std::chrono::milliseconds gap, std::chrono::milliseconds start) {
  ControllerHarness h;
  h.services.while_starting_capture = [&h, start] { h.clock.advance(start); };
  // Taken before the first message, since the start of the microphone may move the clock; all
  // event times count from the press itself.
  const auto first_press = h.clock.monotonic_now();
  // Handles a key event seen `at` from the first press; the clock never runs behind it.
  const auto key = [&](controller::ControllerMessage message, std::chrono::milliseconds at) {
    // After a slow start the clock may already be past the event, which is then handled late but
    // keeps its own time stamp. With a gap of 100 ms and starts of 600 ms, the releases stamped 50
    // and 150 ms are handled at 600 and 1200 ms.
    if (const auto behind = first_press + at - h.clock.monotonic_now(); behind.count() > 0) {
      // Rounded up, so that an event is not handled before the time it was seen.
      h.advance(std::chrono::ceil<std::chrono::milliseconds>(behind));
    }
    h.send(std::move(message));
  };
  key(controller::HoldDown{0}, 0ms);
  key(controller::HoldUp{first_press + 50ms}, 50ms);
  // The second press lasts 40 ms, well under the hold threshold of 130 ms, so its release makes a
  // tap and not the end of a hold.
  key(controller::HoldDown{0}, 10ms + gap);
  key(controller::HoldUp{first_press + 50ms + gap}, 50ms + gap);
  return h.state_name();
}

// The limit is inclusive: 450 ms counts, 451 ms does not. In the rows with slow starts the
// controller gets to the two releases 600 ms apart whatever the gap, so measuring by the time of
// handling would give Idle in all three; the stamps in the messages have to decide.
TEST(DictationRoads, ADoubleTapCountsUpTo450MillisecondsBetweenTheReleasesAsTheyHappened) {
  const struct {
    std::chrono::milliseconds gap;
    std::chrono::milliseconds start;  // a slow microphone start holds up the second release
    const char* state;
  } table[] = {
      {100ms, 0ms, "Streaming handsFree"},
      {450ms, 0ms, "Streaming handsFree"},
      {451ms, 0ms, "Idle"},
      {900ms, 0ms, "Idle"},
      {100ms, 600ms, "Streaming handsFree"},
      {450ms, 600ms, "Streaming handsFree"},
      {451ms, 600ms, "Idle"},
  };
  for (const auto& [gap, start, state] : table) {
    SCOPED_TRACE(std::to_string(gap.count()) + " ms apart, starts of " +
                 std::to_string(start.count()) + " ms");
    EXPECT_EQ(after_two_taps(gap, start), state);
  }
}

TEST(DictationRoads, ASecondPressHeldPastTheThresholdAfterATapIsAHoldDictation) {
  ControllerHarness h;
  h.send(controller::HoldDown{0});
  h.advance(50ms);
  h.send(controller::HoldUp{});
  h.advance(100ms);
  h.send(controller::HoldDown{0});
  // The second press came at 150 ms, so its threshold falls due at 280 ms and the clock now stands
  // at 350 ms. The tap is forgotten at that point, and the release below ends a hold instead of
  // completing a double tap.
  h.advance(200ms);
  EXPECT_EQ(h.state_name(), "Streaming hold");
  EXPECT_FALSE(h.controller.last_tap().has_value());
  h.send(controller::HoldUp{});
  EXPECT_EQ(h.state_name(), "Transcribing");
}

TEST(DictationRoads, EscapeWhileHoldingDiscardsAndTheLaterReleaseIsIgnored) {
  ControllerHarness h;
  h.send(controller::HoldDown{0});
  h.advance(2000ms);
  ASSERT_EQ(h.state_name(), "Streaming hold");
  h.send(controller::Escape{});
  EXPECT_TRUE(h.services.streams.at(0).cancel.cancelled());
  EXPECT_TRUE(h.services.meters.at(0)->load());
  EXPECT_EQ(h.services.audio_host->live_streams(), 0);
  (void)h.services.take_log();
  h.send(controller::HoldUp{});
  EXPECT_EQ(h.state_name(), "Idle");
  // The log was emptied just before the release, so this shows that the release calls no logged
  // service, not even a second restore.
  EXPECT_EQ(h.services.take_log(), Log{});
}

TEST(DictationRoads, ShiftBeforeTheThresholdChangesOnlyTheTaskAndTheStreamStartsAsTranslation) {
  ControllerHarness h;
  h.send(controller::HoldDown{0});
  h.send(controller::ModifierAdded{1});
  // The added modifier starts no second timer: the threshold still counts from the press.
  EXPECT_EQ(h.services.take_log(), Log{"timer:130"});
  h.advance(130ms);
  EXPECT_TRUE(has(h.services.take_log(), "listening:translate:hold"));
  EXPECT_EQ(h.services.streams.at(0).task.get(), state::DictationTask::translate);
}

// With command mode off, the modifier 2 falls back to plain dictation instead of being refused.
TEST(DictationRoads, ControlGivesCommandModeOnlyWhenItIsOn) {
  for (const bool command_mode : {true, false}) {
    ControllerHarness h;
    h.services.settings.commandMode = command_mode;
    h.send(controller::HoldDown{2});
    h.advance(130ms);
    EXPECT_EQ(h.services.streams.at(0).task.get(),
              command_mode ? state::DictationTask::command : state::DictationTask::dictate);
  }
}

TEST(DictationRoads, NotSignedInATapShowsNothingAHoldShowsTheErrorUntilTheIdleTimer) {
  ControllerHarness h;
  h.services.signed_in_answer = false;
  h.send(controller::HoldDown{0});
  h.advance(50ms);
  h.send(controller::HoldUp{});
  h.advance(500ms);
  EXPECT_EQ(h.services.take_log(), Log{"timer:130"});
  EXPECT_EQ(h.services.audio_host->streams_built(), 0);  // no device was touched

  h.send(controller::HoldDown{0});
  h.advance(200ms);
  const Log shown = h.services.take_log();
  EXPECT_TRUE(has(shown, "main"));
  EXPECT_TRUE(has(shown, "overlay:error"));
  EXPECT_EQ(h.services.overlay_states.back().message, state::t("error.needsSignIn"));
  h.send(controller::HoldUp{});
  // The error appeared at the threshold, 130 ms after the press, and hides 3.2 s later, at 3330
  // ms. The clock reaches 3200 ms here, too early, and 3400 ms after the next step. Releasing the
  // key does not hide it sooner.
  h.advance(3000ms);
  EXPECT_FALSE(has(h.services.take_log(), "hide"));
  h.advance(200ms);
  EXPECT_TRUE(has(h.services.take_log(), "hide"));
}

TEST(DictationRoads, AnErrorShownBeforeASingleTapIsHiddenByItsIdleTimer) {
  ControllerHarness h;
  h.services.signed_in_answer = false;
  h.send(controller::HoldDown{0});
  h.advance(200ms);
  h.send(controller::HoldUp{});
  h.services.signed_in_answer = true;
  h.advance(3100ms);
  // A new press is down when the idle timer of the error arrives, 3.2 s after it was shown.
  h.send(controller::HoldDown{0});
  (void)h.services.take_log();
  // The error came at 130 ms and its timer is due at 3330 ms; the new press came at 3300 ms. The
  // timer hides the overlay while the press is 50 ms old, still short of its threshold, and must
  // leave the press itself alone.
  h.advance(50ms);
  EXPECT_EQ(h.state_name(), "Pressed");
  EXPECT_TRUE(has(h.services.take_log(), "hide"));
  h.send(controller::HoldUp{});
  EXPECT_EQ(h.state_name(), "Idle");
}

// The errors appear at 0 and 2000 ms, so their timers fall due at 3200 and 5200 ms. At 3300 ms the
// second error must still be visible; at 5300 ms it is gone.
TEST(DictationRoads, TwoErrorsWithinTheIdleTimeLeaveOnlyTheSecondTimerToHide) {
  ControllerHarness h;
  h.services.signed_in_answer = false;
  h.send(controller::Toggle{});
  h.advance(2000ms);
  h.send(controller::Toggle{});
  (void)h.services.take_log();
  h.advance(1300ms);  // the first timer falls due
  EXPECT_FALSE(has(h.services.take_log(), "hide"));
  h.advance(2000ms);
  EXPECT_TRUE(has(h.services.take_log(), "hide"));
}

TEST(DictationRoads, EscapeDuringProcessingDropsTheFinishedText) {
  ControllerHarness h;
  h.send(controller::Toggle{});
  h.send(controller::Toggle{});
  // Kept from before the Escape, so that the late pipeline result carries the number of the
  // dictation that was dropped.
  const auto generation = h.generation();
  h.send(controller::StreamOutcome{transcript_outcome("hello"), generation});
  h.send(controller::Escape{});
  h.send(controller::PipelineOutcome{pipeline_text("Hello."), generation});
  EXPECT_EQ(h.state_name(), "Idle");
  for (const auto& entry : h.services.take_log()) {
    // A search backwards from position 0 can match just the beginning of the entry, so this tests
    // for the prefix whatever text follows it.
    EXPECT_EQ(entry.rfind("paste:", 0), std::string::npos);
    EXPECT_EQ(entry.rfind("history:", 0), std::string::npos);
  }
}

// With a limit of one second, the first dictation's timer is due at 1000 ms and the second's,
// started at 500 ms, at 1500 ms. The checks fall at 1100 and 1600 ms, one after each timer.
TEST(DictationRoads, AMaxDurationOfAnEarlierDictationDoesNotEndTheNextOne) {
  ControllerHarness h;
  h.services.settings.maxDictationSeconds = 1;
  h.send(controller::Toggle{});
  h.send(controller::Escape{});
  h.advance(500ms);
  h.send(controller::Toggle{});
  h.advance(600ms);  // the first dictation's limit falls due
  EXPECT_EQ(h.state_name(), "Streaming handsFree");
  h.advance(500ms);
  EXPECT_EQ(h.state_name(), "Transcribing");
}

TEST(DictationRoads, ABlockedMicrophoneShowsItsErrorAndTheMainWindowWithoutTouchingADevice) {
  ControllerHarness h;
  h.services.microphone_blocked_answer = true;
  h.send(controller::Toggle{});
  EXPECT_EQ(h.state_name(), "Idle");
  EXPECT_TRUE(has(h.services.take_log(), "main"));
  EXPECT_EQ(h.services.overlay_states.back().message, state::t("error.micBlocked"));
  EXPECT_EQ(h.services.audio_host->streams_built(), 0);
}

// The clock is not advanced: a toggle has no hold threshold to wait for, so its error must be
// there when send returns.
TEST(DictationRoads, AStartFailureOfAToggleIsShownAtOnce) {
  ControllerHarness h;
  h.services.capture_error = "No microphone found.";
  h.send(controller::Toggle{});
  EXPECT_EQ(h.state_name(), "Idle");
  EXPECT_EQ(h.services.overlay_states.back().message, "No microphone found.");
}

// The detection of the receiving application may hang on an unresponsive window; a start whose
// capture failed is reported without waiting for it.
TEST(DictationRoads, AFailedStartDoesNotWaitForTheApplicationDetection) {
  ControllerHarness h;
  h.services.capture_error = "No microphone found.";
  std::promise<void> release;
  // A shared future can be copied along with the lambda and waited on more than once, which a
  // plain future does not allow.
  h.services.while_detecting = [detection_may_end = release.get_future().share()] {
    detection_may_end.wait();
  };
  // Sent from a second thread, because a controller that waited for the detection would block the
  // test before it could release it.
  auto toggled = std::async(std::launch::async, [&h] { h.send(controller::Toggle{}); });
  const bool reported = toggled.wait_for(10s) == std::future_status::ready;
  // Released before the outcome is judged; otherwise the wait below would hang when the start does
  // wait for the detection.
  release.set_value();
  toggled.wait();
  EXPECT_TRUE(reported) << "the failed start waited for the detection";
  EXPECT_EQ(h.services.overlay_states.back().message, "No microphone found.");
}

// Each start adds a stream, so the indexes 0, 1 and 2 stand for the three dictations. The last one
// shows that with the appContext setting off the stream gets no application at all.
TEST(DictationRoads, TheBarsApplicationIsTheReceiverAndTheScratchpadWinsOverDetection) {
  ControllerHarness h;
  const state::AppContext mail{"Mail", state::AppCategory::email};
  h.send(controller::BarToggle{mail});
  EXPECT_EQ(h.services.streams.at(0).app_context, mail);
  h.send(controller::Escape{});

  h.services.scratchpad = true;
  h.send(controller::Toggle{});
  EXPECT_EQ(h.services.streams.at(1).app_context,
            (state::AppContext{"Scratchpad", state::AppCategory::document}));
  h.send(controller::Escape{});

  h.services.scratchpad = false;
  h.services.settings.appContext = false;
  h.send(controller::Toggle{});
  EXPECT_EQ(h.services.streams.at(2).app_context, std::nullopt);
}

TEST(DictationRoads, MutesTheOutputWhileRecordingWhenAskedAndAlwaysRestores) {
  ControllerHarness h;
  h.services.settings.muteAudio = true;
  h.send(controller::Toggle{});
  EXPECT_TRUE(has(h.services.take_log(), "mute"));
  h.send(controller::Toggle{});
  EXPECT_TRUE(has(h.services.take_log(), "restore"));
}

TEST(DictationRoads, ANewDictationClearsTheUndoRecordAndStopsLearning) {
  ControllerHarness h;
  h.undo.store(controller::UndoRecord{"id", "before", std::nullopt, h.clock.monotonic_now()});
  const auto learn = h.undo.learn_generation();
  h.send(controller::Toggle{});
  // No time has passed since the record was stored, so it is gone because of the new dictation and
  // not because it expired.
  EXPECT_FALSE(h.undo.can_undo(h.clock.monotonic_now()));
  EXPECT_EQ(h.undo.learn_generation(), learn + 1);
  EXPECT_TRUE(has(h.services.take_log(), "bar"));
}

TEST(DictationRoads, NoSoundNoticeOnlyForAQuietMicrophoneWithoutANotice) {
  for (const float peak : {0.0F, 0.5F}) {
    ControllerHarness h;
    h.send(controller::Toggle{});
    h.session()->cells->store_level(peak);
    (void)h.services.take_log();
    // The log was emptied after the start, so a listening entry found now comes from the check for
    // sound, which shows the overlay again together with its notice.
    h.advance(1800ms);
    const bool quiet = peak < 0.02F;
    EXPECT_EQ(has(h.services.take_log(), "listening:dictate:handsFree"), quiet);
    EXPECT_EQ(h.session()->notice.has_value(), quiet);
  }
}

TEST(DictationRoads, ALostDeviceEndsTheRecordingWithTheDisconnectNotice) {
  ControllerHarness h;
  h.send(controller::Toggle{});
  // A lost device ends the recording as a stop would: what was said so far still goes on to be
  // transcribed.
  h.send(controller::DeviceLost{h.generation()});
  ASSERT_EQ(h.state_name(), "Transcribing");
  EXPECT_EQ(h.services.overlay_states.back().notice, state::t("notice.micDisconnected"));
}

TEST(DictationRoads, ATranscriptionThatNeverEndsFailsAfter25Seconds) {
  ControllerHarness h;
  h.send(controller::Toggle{});
  h.send(controller::Toggle{});
  // Ten milliseconds short of the limit the controller still waits; the next step reaches 25 s
  // exactly, and the stream is then cancelled as well as given up.
  h.advance(24'990ms);
  EXPECT_EQ(h.state_name(), "Transcribing");
  h.advance(10ms);
  EXPECT_EQ(h.state_name(), "Idle");
  EXPECT_EQ(h.services.overlay_states.back().message, state::t("error.transcriptionTimeout"));
  EXPECT_TRUE(h.services.streams.at(0).cancel.cancelled());
}

TEST(DictationRoads, EveryKeyOrderEndsIdleWithTheMicrophoneClosedAndTheSoundRestored) {
  using controller::ControllerMessage;
  const std::vector<std::vector<ControllerMessage>> orders = {
      {controller::HoldDown{0}, controller::OtherKey{}, controller::HoldUp{}},
      {controller::HoldDown{1}, controller::Toggle{}, controller::Escape{}, controller::HoldUp{}},
      {controller::Toggle{}, controller::HoldDown{0}, controller::HoldUp{}, controller::Cancel{}},
      {controller::Toggle{}, controller::OtherKey{}, controller::ModifierAdded{1},
       controller::Escape{}},
      {controller::HoldDown{0}, controller::Escape{}, controller::Toggle{}, controller::Escape{}},
  };
  for (std::size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    ControllerHarness h;
    h.services.settings.muteAudio = true;
    for (const auto& message : orders[i]) {
      h.send(message);
      // Longer than the 130 ms threshold, so a press that is still down has become a running
      // dictation before the next message comes.
      h.advance(200ms);
    }
    EXPECT_EQ(h.state_name(), "Idle");
    EXPECT_EQ(h.services.audio_host->live_streams(), 0);
    const Log log = h.services.take_log();
    const auto last_on = std::find(log.rbegin(), log.rend(), "shortcut:on");
    const auto last_off = std::find(log.rbegin(), log.rend(), "shortcut:off");
    // The searches run from the end of the log, so a smaller iterator means a later entry: for
    // "on, off" the off is at 0 and the on at 1, which passes. A missing off gives rend() and
    // fails, unless the shortcut was not switched on at all. The mute and restore below are
    // compared the same way.
    EXPECT_TRUE(last_on == log.rend() || last_off < last_on);
    const auto last_mute = std::find(log.rbegin(), log.rend(), "mute");
    const auto last_restore = std::find(log.rbegin(), log.rend(), "restore");
    EXPECT_TRUE(last_mute == log.rend() || last_restore < last_mute);
  }
}

}  // namespace
}  // namespace brisel::test
