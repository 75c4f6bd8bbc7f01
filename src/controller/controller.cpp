/*
 * Drives a dictation from key press to result as a state machine, dispatching each message to a
 * transition that keeps or replaces state_. A key press starts the microphone, and the hold
 * threshold or a double tap turns that capture into a stream; a toggle streams without waiting for
 * either. Later messages bring the stream's outcome and then the pipeline's result. Each start
 * takes a new generation number that timers and outcomes carry, so a message from an earlier
 * dictation matches nothing and is dropped.
 */
#include "controller/controller.hpp"

#include <utility>

#include "state/i18n.hpp"
#include "support/overloaded.hpp"

namespace brisel::controller {

// StartFailed has no session, so it stores the number itself; the hold threshold of that press can
// then still find it.
std::optional<std::uint64_t> state_generation(const SessionState& state) {
  return std::visit(
      support::Overloaded{
          [](const Idle&) -> std::optional<std::uint64_t> { return std::nullopt; },
          [](const Pressed& s) -> std::optional<std::uint64_t> { return s.session.generation; },
          [](const StartFailed& s) -> std::optional<std::uint64_t> { return s.generation; },
          [](const Streaming& s) -> std::optional<std::uint64_t> { return s.session.generation; },
          [](const Transcribing& s) -> std::optional<std::uint64_t> {
            return s.session.generation;
          },
          [](const Processing& s) -> std::optional<std::uint64_t> { return s.info.generation; },
      },
      state);
}

// The dependencies are references, so what they refer to must outlive the controller.
Controller::Controller(ControllerDeps deps, ControllerSender sender)
    : deps_(deps), sender_(std::move(sender)) {}

runtime::Task<void> Controller::handle(ControllerMessage message) {
  if (auto* down = std::get_if<HoldDown>(&message)) {
    co_await on_hold_down(down->modifier);
  } else if (auto* up = std::get_if<HoldUp>(&message)) {
    on_hold_up(*up);
  } else if (auto* added = std::get_if<ModifierAdded>(&message)) {
    on_modifier_added(added->modifier);
  } else if (std::holds_alternative<OtherKey>(message)) {
    on_other_key();
  } else if (std::holds_alternative<Escape>(message) || std::holds_alternative<Cancel>(message)) {
    on_cancel();
  } else if (std::holds_alternative<Toggle>(message)) {
    co_await on_toggle(std::nullopt);
  } else if (auto* bar = std::get_if<BarToggle>(&message)) {
    // The outer optional is filled even when the bar names no application, which keeps that case
    // apart from the nullopt of a plain Toggle.
    auto toggling = on_toggle(ToggleTarget(std::move(bar->app)));
    co_await std::move(toggling);
  } else if (auto* threshold = std::get_if<HoldThreshold>(&message)) {
    on_hold_threshold(threshold->generation);
  } else if (auto* max = std::get_if<MaxDuration>(&message)) {
    on_max_duration(max->generation);
  } else if (auto* timeout = std::get_if<TranscriptionTimeout>(&message)) {
    on_transcription_timeout(timeout->generation);
  } else if (auto* idle = std::get_if<IdleTimer>(&message)) {
    on_idle_timer(idle->generation);
  } else if (auto* check = std::get_if<NoSoundCheck>(&message)) {
    on_no_sound_check(check->generation);
  } else if (auto* lost = std::get_if<DeviceLost>(&message)) {
    on_device_lost(lost->generation);
  } else if (auto* stream = std::get_if<StreamOutcome>(&message)) {
    auto ending = on_stream_outcome(std::move(stream->outcome), stream->generation);
    co_await std::move(ending);
  } else if (auto* pipeline = std::get_if<PipelineOutcome>(&message)) {
    auto finishing = on_pipeline_outcome(std::move(pipeline->result), pipeline->generation);
    co_await std::move(finishing);
  }
}

bool Controller::double_tap(runtime::MonotonicTime released) const {
  if (!last_tap_) {
    return false;
  }
  // Measured from release to release; a gap of exactly the window still counts.
  const auto gap = released - *last_tap_;
  // A clock that went backwards counts as no gap at all.
  return gap <= std::chrono::nanoseconds(double_tap_window);
}

runtime::Task<void> Controller::on_hold_down(std::uint8_t modifier) {
  if (auto* streaming = std::get_if<Streaming>(&state_)) {
    // A press ends a hands-free recording; in hold mode a further press changes nothing.
    if (streaming->mode == state::TriggerMode::handsFree) {
      finish_recording(std::move(*streaming));
    }
    co_return;
  }
  // A new dictation starts from Idle alone, so a press while an earlier one is transcribed or
  // processed is ignored.
  if (!std::holds_alternative<Idle>(state_)) {
    co_return;
  }
  // Taken before the wait, so that the threshold timer and the session or failure carry the same
  // number.
  const std::uint64_t generation = ++generation_;
  // Posted before the microphone starts, so a slow start never delays it.
  post(hold_threshold_delay, HoldThreshold{generation});
  clear_undo_record();
  // state_ is still Idle during this wait. A release or threshold that arrives meanwhile stays in
  // the channel, because the loop handles one message at a time, and then meets Pressed or
  // StartFailed.
  auto started = co_await start_microphone(std::nullopt, generation, modifier);
  enter_pressed(std::move(started), generation);
}

void Controller::enter_pressed(std::expected<DictationSession, backend::SessionError> started,
                               std::uint64_t generation) {
  if (started) {
    state_ = Pressed{std::move(*started)};
  } else {
    // Nothing is shown yet: the threshold or a double tap decides.
    state_ = StartFailed{std::move(started.error()), generation};
  }
}

void Controller::on_hold_up(const HoldUp& release) {
  // The time the release was seen is preferred: a message that waited behind a slow microphone
  // start would otherwise add that wait to the gap between taps.
  const auto released = release.seen.value_or(deps_.clock.monotonic_now());
  // Takes the state out and leaves Idle. Branches that deal with it return; what they don't handle
  // must reach the last line, which puts it back, or the running dictation would be lost.
  SessionState current = std::exchange(state_, Idle{});
  if (auto* pressed = std::get_if<Pressed>(&current)) {
    if (double_tap(released)) {
      // Forgotten once used, so that a third quick tap starts a new pair instead of joining the
      // second.
      last_tap_.reset();
      start_stream(std::move(pressed->session), state::TriggerMode::handsFree);
    } else {
      // A single tap: nothing was shown, so nothing is taken down.
      last_tap_ = released;
      discard_capture(std::move(pressed->session));
    }
    return;
  }
  // A failed start follows the same tap rules: the first short tap stays silent and is remembered,
  // the second shows the error.
  if (auto* failed = std::get_if<StartFailed>(&current)) {
    if (double_tap(released)) {
      last_tap_.reset();
      fail_dictation(failed->error);
    } else {
      last_tap_ = released;
    }
    return;
  }
  if (auto* streaming = std::get_if<Streaming>(&current)) {
    if (streaming->mode == state::TriggerMode::hold) {
      finish_recording(std::move(*streaming));
      return;
    }
  }
  state_ = std::move(current);
}

void Controller::on_modifier_added(std::uint8_t modifier) {
  const auto task = resolve_task(deps_.services.read_settings(), modifier);
  if (auto* pressed = std::get_if<Pressed>(&state_)) {
    pressed->session.task.set(task);
  } else if (auto* streaming = std::get_if<Streaming>(&state_)) {
    // Only a changed task is shown again. In Pressed nothing is on screen yet, so setting the task
    // is enough there.
    if (streaming->session.task.get() != task) {
      streaming->session.task.set(task);
      deps_.services.set_listening_state(task, streaming->session.notice, streaming->mode);
    }
  }
}

void Controller::on_other_key() {
  SessionState current = std::exchange(state_, Idle{});
  if (auto* pressed = std::get_if<Pressed>(&current)) {
    // The key was part of a key combination, so this press must not count as the first tap of a
    // pair.
    last_tap_.reset();
    discard_capture(std::move(pressed->session));
    go_idle();
    return;
  }
  // There is no capture to discard, and the exchange above has already left Idle.
  if (std::holds_alternative<StartFailed>(current)) {
    last_tap_.reset();
    return;
  }
  if (auto* streaming = std::get_if<Streaming>(&current)) {
    // Typing while holding the key is not dictation; hands-free mode lets the user type.
    if (streaming->mode == state::TriggerMode::hold) {
      discard_capture(std::move(streaming->session));
      last_tap_.reset();
      go_idle();
      return;
    }
  }
  state_ = std::move(current);
}

// Unlike the key transitions, this one never puts the taken state back, so a cancel leaves no
// dictation under way.
void Controller::on_cancel() {
  SessionState current = std::exchange(state_, Idle{});
  std::visit(support::Overloaded{
                 [](Idle&) {},
                 [this](Pressed& s) {
                   discard_capture(std::move(s.session));
                   go_idle();
                 },
                 [](StartFailed&) {},
                 [this](Streaming& s) {
                   discard_capture(std::move(s.session));
                   go_idle();
                 },
                 [this](Transcribing& s) {
                   // A stream outcome that still arrives finds no session with its generation and
                   // is dropped.
                   discard_capture(std::move(s.session));
                   go_idle();
                 },
                 // The pipeline runs on; its result finds the state changed and is dropped.
                 [this](Processing&) { go_idle(); },
             },
             current);
}

runtime::Task<void> Controller::on_toggle(ToggleTarget target) {
  // Ends the recording whatever its mode, while a key press ends only a hands-free one.
  if (auto* streaming = std::get_if<Streaming>(&state_)) {
    finish_recording(std::move(*streaming));
    co_return;
  }
  if (!std::holds_alternative<Idle>(state_)) {
    co_return;
  }
  const std::uint64_t generation = ++generation_;
  clear_undo_record();
  // No hold threshold is posted: a toggle has no release to wait for, so the stream starts or the
  // error shows as soon as the microphone answers.
  auto starting = start_microphone(std::move(target), generation, modifier_none);
  auto started = co_await std::move(starting);
  enter_hands_free(std::move(started));
}

void Controller::enter_hands_free(std::expected<DictationSession, backend::SessionError> started) {
  if (started) {
    start_stream(std::move(*started), state::TriggerMode::handsFree);
  } else {
    fail_dictation(started.error());
  }
}

void Controller::on_hold_threshold(std::uint64_t generation) {
  // Idle has no generation and so never matches. If press 5 is already released, its threshold
  // finds Idle, or press 6 with another number, and does nothing.
  if (state_generation(state_) != generation) {
    return;
  }
  if (auto* pressed = std::get_if<Pressed>(&state_)) {
    // A press held this long is a hold, so an earlier tap must not pair with a later one.
    last_tap_.reset();
    // The session is moved out first, because assigning state_ destroys the Pressed that the
    // pointer refers to.
    DictationSession session = std::move(pressed->session);
    state_ = Idle{};
    start_stream(std::move(session), state::TriggerMode::hold);
  } else if (auto* failed = std::get_if<StartFailed>(&state_)) {
    // Shown now; the state stays, so that the release takes the single-tap road.
    const backend::SessionError error = failed->error;
    fail_dictation(error);
  }
}

void Controller::on_max_duration(std::uint64_t generation) {
  auto* streaming = std::get_if<Streaming>(&state_);
  if (streaming != nullptr && streaming->session.generation == generation) {
    finish_recording(std::move(*streaming));
  }
}

void Controller::on_transcription_timeout(std::uint64_t generation) {
  auto* transcribing = std::get_if<Transcribing>(&state_);
  if (transcribing == nullptr || transcribing->session.generation != generation) {
    return;
  }
  DictationSession session = std::move(transcribing->session);
  // With the state replaced, an outcome that comes after the timeout is ignored.
  state_ = Idle{};
  discard_capture(std::move(session));
  fail_dictation(backend::Failed{state::t("error.transcriptionTimeout")});
}

void Controller::on_idle_timer(std::uint64_t generation) {
  // Compared with a counter of its own, since this timer must also work in Idle, where there is no
  // dictation number.
  if (generation != idle_generation_) {
    return;
  }
  // In Pressed nothing of the new press is shown yet, but an earlier error or notice may
  // still be: without this it would stay when the press ends as a single tap.
  if (std::holds_alternative<Idle>(state_) || std::holds_alternative<StartFailed>(state_) ||
      std::holds_alternative<Pressed>(state_)) {
    go_idle();
  }
}

void Controller::on_no_sound_check(std::uint64_t generation) {
  auto* streaming = std::get_if<Streaming>(&state_);
  if (streaming == nullptr || streaming->session.generation != generation) {
    return;
  }
  DictationSession& session = streaming->session;
  // A peak of 0.01 raises the notice, one of exactly 0.02F does not. A notice already set is kept.
  if (session.cells->current_peak() < 0.02F && !session.notice) {
    session.notice =
        feedback::MicrophoneNotice{feedback::MicrophoneNotice::Kind::no_sound, session.device_name};
    deps_.services.set_listening_state(session.task.get(), session.notice, streaming->mode);
  }
}

void Controller::on_device_lost(std::uint64_t generation) {
  auto* streaming = std::get_if<Streaming>(&state_);
  if (streaming == nullptr || streaming->session.generation != generation) {
    return;
  }
  // Replaces any earlier notice, such as no_sound, and is set before the session moves on so that
  // it travels with it.
  streaming->session.notice =
      feedback::MicrophoneNotice{feedback::MicrophoneNotice::Kind::disconnected, {}};
  finish_recording(std::move(*streaming));
}

runtime::Task<void> Controller::on_stream_outcome(StreamOutcomeValue outcome,
                                                  std::uint64_t generation) {
  // An outcome can arrive while still recording or after the recording was finished; only the
  // first case has a capture to stop.
  if (auto* streaming = std::get_if<Streaming>(&state_)) {
    if (streaming->session.generation != generation) {
      co_return;
    }
    DictationSession session = std::move(streaming->session);
    state_ = Idle{};
    // The stream ended by itself: the recording stops here, without the stop sound.
    stop_capture(session);
    auto handling = handle_stream_outcome(std::move(session), std::move(outcome));
    co_await std::move(handling);
    co_return;
  }
  if (auto* transcribing = std::get_if<Transcribing>(&state_)) {
    if (transcribing->session.generation != generation) {
      co_return;
    }
    DictationSession session = std::move(transcribing->session);
    state_ = Idle{};
    auto handling = handle_stream_outcome(std::move(session), std::move(outcome));
    co_await std::move(handling);
  }
}

runtime::Task<void> Controller::on_pipeline_outcome(PipelineResultValue result,
                                                    std::uint64_t generation) {
  auto* processing = std::get_if<Processing>(&state_);
  // A result whose dictation was cancelled, or followed by a newer one, ends here without effect.
  if (processing == nullptr || processing->info.generation != generation) {
    co_return;
  }
  ProcessingInfo info = std::move(processing->info);
  state_ = Idle{};
  auto handling = handle_pipeline_result(std::move(info), std::move(result));
  co_await std::move(handling);
}

runtime::Task<void> controller_task(support::SharedRef<Controller> controller,
                                    ControllerReceiver receiver,
                                    support::SharedRef<const std::atomic<bool>> stopping) {
  // The coroutine holds its own handle to the controller, which therefore lives at least as long
  // as the loop.
  while (auto message = co_await receiver.receive()) {
    // Checked after the wait, so the message that wakes a stopping loop is dropped unhandled.
    if (stopping->load()) {
      break;
    }
    auto handling = controller->handle(std::move(*message));
    // Awaited to its end before the next receive; the transitions rely on no other message
    // changing state_ during their waits.
    co_await std::move(handling);
  }
}

}  // namespace brisel::controller
