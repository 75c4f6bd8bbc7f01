/*
 * Drives the dictation controller through a harness with faked services and compares the state it
 * ends in and the log of effects with what is expected. Most of the checks come from two tables:
 * one lists messages that change the state or cause effects, the other lists messages that must do
 * nothing. In both, reach first brings a new harness into the start state and empties the log, and
 * then a single message is built from the generations of that moment and sent. The last test runs
 * the controller's loop on a real runtime to check who keeps the state machine alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "fakes/controller_harness.hpp"
#include "runtime/executor.hpp"
#include "support/shared_ref.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;
using controller::ControllerMessage;
using Log = std::vector<std::string>;

// The states a test can begin in. Streaming appears twice, as hold and as hands_free, because the
// same message can act differently in each: HoldUp finishes a hold but is ignored hands-free.
enum class Start { idle, pressed, start_failed, hold, hands_free, transcribing, processing };

// The texts have to equal what the harness returns from state_name(), since reach compares the
// two. They also label the failures of the ignoring test.
const char* start_name(Start start) {
  switch (start) {
    case Start::idle:
      return "Idle";
    case Start::pressed:
      return "Pressed";
    case Start::start_failed:
      return "StartFailed";
    case Start::hold:
      return "Streaming hold";
    case Start::hands_free:
      return "Streaming handsFree";
    case Start::transcribing:
      return "Transcribing";
    case Start::processing:
      return "Processing";
  }
  return "";
}

// Brings the controller into a state by the usual road and clears the log.
void reach(ControllerHarness& h, Start start) {
  // Each case sends the messages a user's actions would cause, so a start state depends on the
  // transitions before it. If the step from Idle to Streaming breaks, the rows that begin in
  // Transcribing and Processing fail as well.
  switch (start) {
    case Start::idle:
      break;
    case Start::pressed:
      h.send(controller::HoldDown{0});
      break;
    case Start::start_failed:
      // Has to be set before the key goes down: the same HoldDown leads to Pressed when the
      // capture starts and to StartFailed when it reports an error.
      h.services.capture_error = "No microphone found.";
      h.send(controller::HoldDown{0});
      break;
    case Start::hold:
      h.send(controller::HoldDown{0});
      // HoldDown set a timer of 130 ms, so moving the clock by exactly that much fires the
      // threshold and turns the press into a streaming hold.
      h.advance(130ms);
      break;
    case Start::hands_free:
      // A toggle streams at once, with no threshold to wait for, so the clock need not move.
      h.send(controller::Toggle{});
      break;
    case Start::transcribing:
      // The first toggle starts a hands-free stream and the second finishes it, which leaves the
      // controller waiting for the transcript.
      h.send(controller::Toggle{});
      h.send(controller::Toggle{});
      break;
    case Start::processing:
      h.send(controller::Toggle{});
      h.send(controller::Toggle{});
      // The outcome has to carry the generation of the running session. With an older one it would
      // be ignored and the controller would stay in Transcribing.
      h.send(controller::StreamOutcome{transcript_outcome("hello"), h.generation()});
      break;
  }
  // A failed ASSERT returns from this helper only. The calling test goes on, in the wrong state
  // and with the log not emptied, so the first failure reported is the one to look at.
  ASSERT_EQ(h.state_name(), start_name(start));
  (void)h.services.take_log();
}

// A message made from the session generation and the idle generation of the moment.
using MakeMessage = std::function<ControllerMessage(std::uint64_t, std::uint64_t)>;

// For messages that carry no generation and so cannot be out of date. Both arguments are ignored.
template <class M>
MakeMessage plain() {
  return [](std::uint64_t, std::uint64_t) -> ControllerMessage { return M{}; };
}
// For messages that belong to a session: the generation is filled in when the message is built,
// after the start state has been reached.
template <class M>
MakeMessage current() {
  return [](std::uint64_t g, std::uint64_t) -> ControllerMessage { return M{g}; };
}
// The same message from one generation earlier, such as a timer left over from the session before.
// The subtraction is unsigned, so at generation 0 it wraps to the largest value, which still
// differs from the current one.
template <class M>
MakeMessage stale() {
  return [](std::uint64_t g, std::uint64_t) -> ControllerMessage { return M{g - 1}; };
}
// The idle timer is matched against a generation of its own, so it takes the second argument and
// not the session's.
MakeMessage idle_timer() {
  return [](std::uint64_t, std::uint64_t idle) -> ControllerMessage {
    return controller::IdleTimer{idle};
  };
}
MakeMessage stream_text(std::string text) {
  return [text](std::uint64_t g, std::uint64_t) -> ControllerMessage {
    return controller::StreamOutcome{transcript_outcome(text), g};
  };
}
// A stream that ended without a transcript. The error decides what follows: Cancelled goes idle
// quietly, while Failed shows the error overlay.
MakeMessage stream_error(backend::SessionError error) {
  return [error](std::uint64_t g, std::uint64_t) -> ControllerMessage {
    return controller::StreamOutcome{std::unexpected(error), g};
  };
}
// An offset of -1 makes the outcome stale. It is converted to unsigned for the addition, which
// wraps around, so a generation of 5 becomes 4.
MakeMessage pipeline(std::string text, std::int64_t generation_offset = 0) {
  return [text, generation_offset](std::uint64_t g, std::uint64_t) -> ControllerMessage {
    return controller::PipelineOutcome{pipeline_text(text), g + generation_offset};
  };
}

// The effects shared by the rows are named once here. The logs are compared as whole vectors, so
// the order of the entries counts as much as their presence.
const Log go_idle = {"overlay:idle", "hide", "shortcut:off", "restore"};
// The effects of a stream that begins, whichever way it was started. Only the listening entry
// differs, as it names the task and the mode, for example "listening:dictate:hold".
const Log stream_start(const std::string& listening) {
  return {"stream",
          "meter",
          "timer:600000",
          "timer:1800",
          "shortcut:on",
          listening,
          "emit:brisel://transcript",
          "show",
          "sound:0"};
}
// The end of a recording that goes on to be transcribed. The timer set here is the one whose
// TranscriptionTimeout fails the session if no outcome arrives.
const Log finish = {"restore", "timer:25000", "overlay:processing:transcribing", "sound:1"};
// The effects of an error put on the screen. Rows that also give up a recording have one more
// "restore" in front.
const Log shown_error = {"shortcut:off", "restore", "overlay:error",
                         "show",         "sound:2", "timer:3200"};

// Joins the parts in order and keeps duplicates. {"restore"} followed by go_idle gives "restore",
// "overlay:idle", "hide", "shortcut:off", "restore", and both restores are expected.
Log concat(std::initializer_list<Log> parts) {
  Log all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One transition: in state start, message leads to state next and causes exactly these effects.
struct Cell {
  // Becomes part of the test's name, so it has to be unique among the rows and made of letters,
  // digits and underscores only.
  const char* name;
  Start start;
  // A function and not a finished message, because the generations are known only once the harness
  // has reached the start state.
  MakeMessage message;
  const char* next;
  // The complete log after the message, in order. An empty list means that the message works
  // silently, as with the modifier during a press.
  Log effects;
};

class TransitionTable : public ::testing::TestWithParam<Cell> {};

TEST_P(TransitionTable, MovesToTheNextStateWithTheseEffects) {
  const Cell& cell = GetParam();
  ControllerHarness h;
  reach(h, cell.start);
  // Both generations are read after reach, so a message made by current() belongs to the session
  // that reach has just set up.
  h.send(cell.message(h.generation(), h.controller.idle_generation()));
  EXPECT_EQ(h.state_name(), cell.next);
  EXPECT_EQ(h.services.take_log(), cell.effects);
}

// The rows are grouped by start state. Some differences between neighbours are intended: a tap in
// Pressed only restores, while another key also clears the overlay. In StartFailed the error stays
// unseen until the threshold passes, so a short tap drops it with no effect at all. A hold whose
// stream ends by itself goes straight to Processing, without the sound and the timeout that a
// release brings. A successful pipeline result first clears the overlay and only then is recorded
// and pasted.
const Cell cells[] = {
    // Idle.
    {"IdleHoldDownStartsTheMicrophoneAndTheThreshold",
     Start::idle,
     [](auto, auto) -> ControllerMessage { return controller::HoldDown{0}; },
     "Pressed",
     {"timer:130"}},
    {"IdleToggleStreamsHandsFree", Start::idle, plain<controller::Toggle>(), "Streaming handsFree",
     stream_start("listening:dictate:handsFree")},
    {"IdleBarToggleStreamsHandsFree", Start::idle,
     [](auto, auto) -> ControllerMessage { return controller::BarToggle{std::nullopt}; },
     "Streaming handsFree", stream_start("listening:dictate:handsFree")},
    {"IdleIdleTimerHidesTheOverlay", Start::idle, idle_timer(), "Idle", go_idle},
    // Pressed.
    {"PressedTapDiscardsSilently",
     Start::pressed,
     plain<controller::HoldUp>(),
     "Idle",
     {"restore"}},
    {"PressedThresholdStreamsHold", Start::pressed, current<controller::HoldThreshold>(),
     "Streaming hold", stream_start("listening:dictate:hold")},
    {"PressedOtherKeyDiscards", Start::pressed, plain<controller::OtherKey>(), "Idle",
     concat({{"restore"}, go_idle})},
    {"PressedEscapeDiscards", Start::pressed, plain<controller::Escape>(), "Idle",
     concat({{"restore"}, go_idle})},
    {"PressedCancelDiscards", Start::pressed, plain<controller::Cancel>(), "Idle",
     concat({{"restore"}, go_idle})},
    {"PressedIdleTimerHidesAnEarlierErrorAndKeepsThePress", Start::pressed, idle_timer(), "Pressed",
     go_idle},
    {"PressedShiftSetsTheTaskQuietly",
     Start::pressed,
     [](auto, auto) -> ControllerMessage { return controller::ModifierAdded{1}; },
     "Pressed",
     {}},
    // StartFailed.
    {"StartFailedTapDropsTheError", Start::start_failed, plain<controller::HoldUp>(), "Idle", {}},
    {"StartFailedThresholdShowsTheErrorAndStays", Start::start_failed,
     current<controller::HoldThreshold>(), "StartFailed", shown_error},
    {"StartFailedOtherKeyDropsTheError",
     Start::start_failed,
     plain<controller::OtherKey>(),
     "Idle",
     {}},
    {"StartFailedEscapeDropsTheError",
     Start::start_failed,
     plain<controller::Escape>(),
     "Idle",
     {}},
    {"StartFailedIdleTimerHides", Start::start_failed, idle_timer(), "StartFailed", go_idle},
    // Streaming hold.
    {"HoldReleaseFinishes", Start::hold, plain<controller::HoldUp>(), "Transcribing", finish},
    {"HoldOtherKeyDiscards", Start::hold, plain<controller::OtherKey>(), "Idle",
     concat({{"restore"}, go_idle})},
    {"HoldEscapeDiscards", Start::hold, plain<controller::Escape>(), "Idle",
     concat({{"restore"}, go_idle})},
    {"HoldToggleFinishes", Start::hold, plain<controller::Toggle>(), "Transcribing", finish},
    {"HoldMaxDurationFinishes", Start::hold, current<controller::MaxDuration>(), "Transcribing",
     finish},
    {"HoldNoSoundShowsTheNotice",
     Start::hold,
     current<controller::NoSoundCheck>(),
     "Streaming hold",
     {"listening:dictate:hold"}},
    {"HoldDeviceLostFinishes", Start::hold, current<controller::DeviceLost>(), "Transcribing",
     finish},
    {"HoldShiftRedrawsAsTranslation",
     Start::hold,
     [](auto, auto) -> ControllerMessage { return controller::ModifierAdded{1}; },
     "Streaming hold",
     {"listening:translate:hold"}},
    {"HoldStreamEndingByItselfStopsWithoutSound",
     Start::hold,
     stream_text("hello"),
     "Processing",
     {"restore", "pipeline"}},
    {"HoldStreamFailingShowsTheError", Start::hold, stream_error(backend::Failed{"broken"}), "Idle",
     concat({{"restore"}, shown_error})},
    // Streaming hands-free.
    {"HandsFreePressFinishes", Start::hands_free,
     [](auto, auto) -> ControllerMessage { return controller::HoldDown{0}; }, "Transcribing",
     finish},
    {"HandsFreeEscapeDiscards", Start::hands_free, plain<controller::Escape>(), "Idle",
     concat({{"restore"}, go_idle})},
    {"HandsFreeMaxDurationFinishes", Start::hands_free, current<controller::MaxDuration>(),
     "Transcribing", finish},
    {"HandsFreeDeviceLostFinishes", Start::hands_free, current<controller::DeviceLost>(),
     "Transcribing", finish},
    // Transcribing.
    {"TranscribingTimeoutFails", Start::transcribing, current<controller::TranscriptionTimeout>(),
     "Idle", concat({{"restore"}, shown_error})},
    {"TranscribingTextRunsThePipeline",
     Start::transcribing,
     stream_text("hello"),
     "Processing",
     {"pipeline"}},
    {"TranscribingCancelledGoesIdle", Start::transcribing, stream_error(backend::Cancelled{}),
     "Idle", go_idle},
    {"TranscribingEscapeDiscards", Start::transcribing, plain<controller::Escape>(), "Idle",
     concat({{"restore"}, go_idle})},
    // Processing.
    {"ProcessingEscapeOnlyGoesIdle", Start::processing, plain<controller::Escape>(), "Idle",
     go_idle},
    {"ProcessingCancelOnlyGoesIdle", Start::processing, plain<controller::Cancel>(), "Idle",
     go_idle},
    {"ProcessingResultIsPastedAndRecorded", Start::processing, pipeline("Hello."), "Idle",
     concat({go_idle,
             {"history:Hello.", "paste:Hello.", "inserted:entry-1", "emit:brisel://history",
              "learn:Hello."}})},
};

// Names each test after its row instead of its index, so a failure points to the cell and one cell
// can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Cells, TransitionTable, ::testing::ValuesIn(cells),
                         [](const auto& cell) { return std::string(cell.param.name); });

// Every cell the table leaves alone: the state stays and nothing else happens.
struct Ignored {
  // One start state with the messages it must ignore.
  Start start;
  // The text is only a label for the failure trace. The messages are not a sequence, as each one
  // is tried on a harness of its own.
  std::vector<std::pair<const char*, MakeMessage>> messages;
};

TEST(ControllerIgnores, EveryMessageThatDoesNotConcernTheState) {
  const auto modifier = [](auto, auto) -> ControllerMessage {
    return controller::ModifierAdded{2};
  };
  const auto down = [](auto, auto) -> ControllerMessage { return controller::HoldDown{0}; };
  // Messages are ignored for two reasons. Some kinds mean nothing in the state, and these carry
  // the current generation where they have one, so that their age cannot be the cause. Others
  // would act but come from an earlier session: StaleMaxDuration leaves a hold alone, while the
  // current MaxDuration finishes it. When a state learns to handle a new message, its entry moves
  // from here to the table above.
  const std::vector<Ignored> table = {
      {Start::idle,
       {{"HoldUp", plain<controller::HoldUp>()},
        {"ModifierAdded", modifier},
        {"OtherKey", plain<controller::OtherKey>()},
        {"Escape", plain<controller::Escape>()},
        {"Cancel", plain<controller::Cancel>()},
        {"HoldThreshold", current<controller::HoldThreshold>()},
        {"MaxDuration", current<controller::MaxDuration>()},
        {"TranscriptionTimeout", current<controller::TranscriptionTimeout>()},
        {"NoSoundCheck", current<controller::NoSoundCheck>()},
        {"DeviceLost", current<controller::DeviceLost>()},
        {"StreamOutcome", stream_text("late")},
        {"PipelineOutcome", pipeline("late")}}},
      {Start::pressed,
       {{"HoldDown", down},
        {"Toggle", plain<controller::Toggle>()},
        {"StaleThreshold", stale<controller::HoldThreshold>()},
        {"MaxDuration", current<controller::MaxDuration>()},
        {"NoSoundCheck", current<controller::NoSoundCheck>()},
        {"DeviceLost", current<controller::DeviceLost>()},
        {"StreamOutcome", stream_text("late")},
        {"PipelineOutcome", pipeline("late")}}},
      {Start::start_failed,
       {{"HoldDown", down},
        {"Toggle", plain<controller::Toggle>()},
        {"ModifierAdded", modifier},
        {"StaleThreshold", stale<controller::HoldThreshold>()},
        {"StreamOutcome", stream_text("late")}}},
      {Start::hold,
       {{"HoldDown", down},
        {"StaleThreshold", stale<controller::HoldThreshold>()},
        {"StaleMaxDuration", stale<controller::MaxDuration>()},
        {"TranscriptionTimeout", current<controller::TranscriptionTimeout>()},
        {"IdleTimer", idle_timer()},
        {"StaleNoSoundCheck", stale<controller::NoSoundCheck>()},
        {"StaleDeviceLost", stale<controller::DeviceLost>()},
        {"StaleStreamOutcome",
         [](std::uint64_t g, std::uint64_t) -> ControllerMessage {
           // With g instead of g - 1 this message would end the hold and start the pipeline.
           return controller::StreamOutcome{transcript_outcome("old"), g - 1};
         }},
        {"PipelineOutcome", pipeline("late")}}},
      {Start::hands_free,
       {{"HoldUp", plain<controller::HoldUp>()},
        {"OtherKey", plain<controller::OtherKey>()},
        {"IdleTimer", idle_timer()},
        {"SameTaskModifier",
         [](auto, auto) -> ControllerMessage { return controller::ModifierAdded{0}; }}}},
      {Start::transcribing,
       {{"HoldDown", down},
        {"HoldUp", plain<controller::HoldUp>()},
        {"ModifierAdded", modifier},
        {"OtherKey", plain<controller::OtherKey>()},
        {"Toggle", plain<controller::Toggle>()},
        {"BarToggle",
         [](auto, auto) -> ControllerMessage { return controller::BarToggle{std::nullopt}; }},
        {"MaxDuration", current<controller::MaxDuration>()},
        {"StaleTimeout", stale<controller::TranscriptionTimeout>()},
        {"DeviceLost", current<controller::DeviceLost>()},
        {"PipelineOutcome", pipeline("late")}}},
      {Start::processing,
       {{"HoldDown", down},
        {"Toggle", plain<controller::Toggle>()},
        {"OtherKey", plain<controller::OtherKey>()},
        {"TranscriptionTimeout", current<controller::TranscriptionTimeout>()},
        {"StreamOutcome", stream_text("again")},
        {"StalePipelineOutcome", pipeline("old", -1)}}},
  };
  for (const auto& row : table) {
    for (const auto& [name, message] : row.messages) {
      // The loops run many cases in one test, so the trace has to say which pair failed, for
      // example "Pressed + StaleThreshold".
      SCOPED_TRACE(std::string(start_name(row.start)) + " + " + name);
      // A new harness for each message, so that one which wrongly changes the state cannot affect
      // the next case.
      ControllerHarness h;
      reach(h, row.start);
      const auto generation = h.generation();
      h.send(message(generation, h.controller.idle_generation()));
      EXPECT_EQ(h.state_name(), start_name(row.start));
      // The session has to keep its generation too. If an ignored message raised it, the timers
      // and outcomes still on their way would become stale.
      EXPECT_EQ(h.generation(), generation);
      EXPECT_EQ(h.services.take_log(), Log{});
    }
  }
}

// The loop runs detached and shares its state machine: its owner may let go first (the program
// ending while a message waits), and the loop still handles what it receives, until its channel
// closes.
TEST(ControllerLoop, KeepsItsStateMachineAfterItsOwnerLetGo) {
  // What the machine is given is declared before the runtime and therefore destroyed after it.
  FakeControllerServices services;
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler{clock};
  controller::UndoSlot undo;
  runtime::asio::thread_pool pool{1};
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  // The machine's own messages (its timers) have a channel of their own here, so that the loop's
  // channel closes once the test lets go of its end.
  auto timers = runtime::make_channel<ControllerMessage>();
  std::promise<void> ended;
  runtime::Runtime runtime(1, 1);
  // Empty at first, because the task is made inside the block below but has to outlive it.
  std::optional<runtime::Task<void>> loop;
  {
    // The test's own reference ends with this block. From then on the machine lives only through
    // the one handed to the task.
    const auto machine = support::make_shared_ref<controller::Controller>(
        controller::ControllerDeps{.services = services,
                                   .clock = clock,
                                   .scheduler = scheduler,
                                   .blocking_pool = pool,
                                   .undo = undo},
        timers.first);
    loop.emplace(controller::controller_task(
        machine, std::move(receiver), support::make_shared_ref<const std::atomic<bool>>(false)));
  }
  // Sent before the loop is started, so the message waits in the channel when the sender is closed
  // on the next line. Idle ignores Escape, so no other setup is needed.
  ASSERT_TRUE(sender.send(controller::Escape{}));
  { auto closing = std::move(sender); }
  // Only now does the loop run: it finds one waiting message, then a closed channel, and has to
  // return. The handler passes that end on to the test's thread.
  runtime::asio::co_spawn(runtime.executor(), std::move(*loop),
                          [&ended](const std::exception_ptr&) { ended.set_value(); });
  // The time limit turns a loop that never ends into a failed check rather than an endless wait.
  EXPECT_EQ(ended.get_future().wait_for(20s), std::future_status::ready)
      << "the loop did not end with its channel";
}

}  // namespace
}  // namespace brisel::test
