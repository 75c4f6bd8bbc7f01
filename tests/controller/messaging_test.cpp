/*
 * Checks the helpers around the controller's message channel: choosing the task from the modifier,
 * sending at once or after a delay, and the level meter that reports from a running capture. Tests
 * with timing use a manual clock and scheduler, so work falls due only when the test advances
 * them, and then read the channel without blocking. The generation put into a message is checked
 * on arrival, since it ties the message to its dictation.
 */
#include <gtest/gtest.h>

#include <limits>

#include "controller/level_meter.hpp"
#include "controller/messaging.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;
using controller::ControllerMessage;

// The modifier is compared as a whole value and not bit by bit: 7 contains both 1 and 2, yet gives
// plain dictation. Translation does not depend on the command mode setting.
TEST(ResolveTask, ShiftTranslatesControlAsksForCommandMode) {
  struct Row {
    std::uint8_t modifier;
    bool command_mode;
    state::DictationTask task;
  };
  const Row table[] = {
      {0, true, state::DictationTask::dictate},    {1, true, state::DictationTask::translate},
      {1, false, state::DictationTask::translate}, {2, true, state::DictationTask::command},
      {2, false, state::DictationTask::dictate},   {7, true, state::DictationTask::dictate},
  };
  for (const auto& row : table) {
    state::Settings settings;
    settings.commandMode = row.command_mode;
    EXPECT_EQ(controller::resolve_task(settings, row.modifier), row.task);
  }
}

TEST(SendControllerMessage, HandsTheMessageBackOnceTheControllerIsGone) {
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  // An empty answer means that the channel took the message.
  EXPECT_FALSE(controller::send_controller_message(sender, controller::MaxDuration{4}));
  { auto dropped = std::move(receiver); }
  // The receiver was moved into a block that has ended, which closed the channel. The message that
  // comes back must be the one just refused, 5, and not the 4 sent earlier.
  const auto back = controller::send_controller_message(sender, controller::MaxDuration{5});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<controller::MaxDuration>(*back).generation, 5U);
}

TEST(PostDelayedMessage, ArrivesAfterItsDelayAndNotBefore) {
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler(clock);
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  controller::post_delayed_message(scheduler, sender, 130ms, controller::HoldThreshold{1});
  scheduler.advance(129ms);
  EXPECT_FALSE(receiver.try_receive().has_value());
  // Completes the 130 ms exactly; the message is due at its delay, not after it.
  scheduler.advance(1ms);
  auto message = receiver.try_receive();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(std::get<controller::HoldThreshold>(*message).generation, 1U);
}

// The shortest digits that still stand for the same float are wanted, so 0.1F gives 0.1 and not
// 0.100000001. JSON has no number for NaN or infinity, hence null.
TEST(LevelJson, ShortestFormZeroWithAPointAndNullWhenNotFinite) {
  const std::pair<float, const char*> table[] = {
      {0.0F, "0.0"},
      {1.0F, "1.0"},
      {0.5F, "0.5"},
      {0.1F, "0.1"},
      {0.123456F, "0.123456"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [level, json] : table) {
    EXPECT_EQ(controller::level_json(level), json);
  }
}

TEST(LevelMeter, PushesTheLevelEvery50MsAndReportsALostDeviceOnce) {
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler(clock);
  auto [sender, receiver] = runtime::make_channel<ControllerMessage>();
  auto cells = std::make_shared<audio::CaptureCells>();
  // The meter's callback holds a reference to this vector, so it is declared before the meter and
  // outlives it.
  std::vector<std::string> levels;
  auto meter = controller::start_level_meter(
      scheduler, {.emit_level = [&levels](std::string payload) { levels.push_back(payload); },
                  .cells = cells,
                  .sender = sender,
                  .generation = 9});
  cells->store_level(0.25F);
  // Gives pushes at 50 and 100 ms and none at the start, hence two equal levels.
  scheduler.advance(100ms);
  EXPECT_EQ(levels, (std::vector<std::string>{"0.25", "0.25"}));
  cells->device_lost.store(true);
  // Long enough for ten intervals with the flag set, yet a single message may arrive, with the
  // generation given at the start.
  scheduler.advance(500ms);
  auto lost = receiver.try_receive();
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(std::get<controller::DeviceLost>(*lost).generation, 9U);
  EXPECT_FALSE(receiver.try_receive().has_value());

  meter.abort();
  const auto pushed = levels.size();
  scheduler.advance(500ms);
  EXPECT_EQ(levels.size(), pushed);
  // Aborting must also leave no timer waiting in the scheduler, not merely silence the callback.
  EXPECT_EQ(scheduler.pending(), 0U);
}

}  // namespace
}  // namespace brisel::test
