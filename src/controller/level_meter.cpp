/*
 * Runs a timer that re-arms itself: start_level_meter queues the first tick, and a tick emits the
 * level, then queues the next. The queued callback keeps the loop state alive, while the
 * LevelMeter handle shares just the stop flag. Once that flag is set, the next tick returns
 * without queuing another, so the loop ends.
 */
#include "controller/level_meter.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace brisel::controller {

std::string level_json(float level) {
  if (!std::isfinite(level)) {
    return "null";
  }
  std::array<char, 32> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), level);
  std::string text(buffer.data(), written.ptr);
  // A whole number such as 1 comes out as "1" and becomes "1.0"; "0.25" and "1e-05" stay as they
  // are.
  if (text.find_first_of(".e") == std::string::npos) {
    text += ".0";
  }
  return text;
}

LevelMeter& LevelMeter::operator=(LevelMeter&& other) noexcept {
  if (this != &other) {
    // The loop holds its own reference to the old flag, so replacing the pointer without setting
    // it would leave the old meter ticking.
    abort();
    stopped_ = std::move(other.stopped_);
  }
  return *this;
}

void LevelMeter::abort() {
  // Null after default construction or a move.
  if (stopped_) {
    stopped_->store(true);
  }
}

namespace {

struct MeterLoop {
  runtime::Scheduler& scheduler;
  LevelMeterInputs inputs;
  std::shared_ptr<std::atomic<bool>> stopped;
  bool lost_sent = false;
};

void schedule_tick(const std::shared_ptr<MeterLoop>& loop);

void tick(const std::shared_ptr<MeterLoop>& loop) {
  if (loop->stopped->load()) {
    return;
  }
  loop->inputs.emit_level(level_json(loop->inputs.cells->current_level()));
  if (!loop->lost_sent && loop->inputs.cells->device_lost.load()) {
    loop->lost_sent = true;
    (void)send_controller_message(loop->inputs.sender, DeviceLost{loop->inputs.generation});
  }
  schedule_tick(loop);
}

void schedule_tick(const std::shared_ptr<MeterLoop>& loop) {
  loop->scheduler.post_after(level_interval, [loop] { tick(loop); });
}

}  // namespace

LevelMeter start_level_meter(runtime::Scheduler& scheduler, LevelMeterInputs inputs) {
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  auto loop = std::make_shared<MeterLoop>(MeterLoop{
      .scheduler = scheduler, .inputs = std::move(inputs), .stopped = stopped, .lost_sent = false});
  schedule_tick(loop);
  return LevelMeter(std::move(stopped));
}

}  // namespace brisel::controller
