#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "controller/controller.hpp"
#include "fakes/fake_controller_services.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"
#include "support_code/run_task.hpp"

namespace brisel::test {

// The controller on fakes: the manual clock drives its timers, every message it sends itself
// is handled as soon as the clock has moved.
class ControllerHarness {
 public:
  // Runs the handled messages' tasks. It outlives the pool, whose jobs go on after they answered
  // a task (the clipboard put back after a paste) and may still be inside their post to it.
  runtime::asio::io_context tasks;
  runtime::ManualClock clock;
  runtime::ManualScheduler manual{clock};
  FakeControllerServices services;
  LoggingScheduler scheduler{manual, services};
  controller::UndoSlot undo;
  runtime::asio::thread_pool pool{2};
  std::pair<controller::ControllerSender, controller::ControllerReceiver> channel =
      runtime::make_channel<controller::ControllerMessage>();
  controller::Controller controller{controller::ControllerDeps{.services = services,
                                                               .clock = clock,
                                                               .scheduler = scheduler,
                                                               .blocking_pool = pool,
                                                               .undo = undo},
                                    channel.first};

  ~ControllerHarness() { pool.join(); }

  void send(controller::ControllerMessage message) {
    run_task(tasks, controller.handle(std::move(message)));
  }

  // Handles what the timers and the fake tasks queued, in order.
  void drain() {
    while (auto message = channel.second.try_receive()) {
      send(std::move(*message));
    }
  }

  // Moves the clock in steps of at most 10 ms, handling what falls due after each.
  void advance(std::chrono::milliseconds by) {
    while (by.count() > 0) {
      const auto step = std::min(by, std::chrono::milliseconds(10));
      manual.advance(step);
      drain();
      by -= step;
    }
  }

  [[nodiscard]] std::uint64_t generation() const { return controller.generation(); }

  // "Idle", "Pressed", "StartFailed", "Streaming hold", "Streaming handsFree", "Transcribing"
  // or "Processing".
  [[nodiscard]] std::string state_name() const;

  [[nodiscard]] const controller::DictationSession* session() const;
};

// A stream outcome carrying a transcript, as the stream session reports it.
controller::StreamOutcomeValue transcript_outcome(std::string final_text,
                                                  soniox::LanguageCounts counts = {});

// A pipeline output of plain text.
controller::PipelineResultValue pipeline_text(std::string text);

}  // namespace brisel::test
