#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/capture_cells.hpp"
#include "controller/messaging.hpp"
#include "runtime/scheduler.hpp"

namespace brisel::controller {

inline constexpr std::chrono::milliseconds level_interval{50};

// The "brisel://level" payload: the level as the shortest decimal that reads back as the same
// float ("0.0" for zero), or null when it is not finite.
std::string level_json(float level);

// A running level meter. Aborting it (also what destroying it does) stops it before its next
// tick.
class LevelMeter {
 public:
  LevelMeter() = default;
  explicit LevelMeter(std::shared_ptr<std::atomic<bool>> stopped) : stopped_(std::move(stopped)) {}
  LevelMeter(LevelMeter&&) noexcept = default;
  LevelMeter& operator=(LevelMeter&& other) noexcept;
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;
  ~LevelMeter() { abort(); }

  void abort();
  [[nodiscard]] bool running() const { return stopped_ && !stopped_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> stopped_;
};

struct LevelMeterInputs {
  std::function<void(std::string)> emit_level;  // sends "brisel://level" with this payload
  std::shared_ptr<audio::CaptureCells> cells;
  ControllerSender sender;
  std::uint64_t generation = 0;
};

// Every 50 ms on the scheduler: pushes the level to the pages, and reports a lost device to the
// controller once.
LevelMeter start_level_meter(runtime::Scheduler& scheduler, LevelMeterInputs inputs);

}  // namespace brisel::controller
