// The session steps of the controller: starting the microphone and the stream, ending,
// discarding and failing a recording, and returning to idle.
#include <exception>
#include <utility>

#include "controller/controller.hpp"
#include "runtime/executor.hpp"
#include "soniox/transcript_payload.hpp"
#include "state/i18n.hpp"

namespace brisel::controller {

namespace {

// What the blocking half of a start hands back.
struct CaptureStart {
  // Starts out as an error, so a start that never fills it in counts as failed.
  std::expected<audio::CaptureHandle, std::string> capture = std::unexpected(std::string());
  bool covered = false;  // a built-in microphone with the lid closed
};

}  // namespace

feedback::OverlayState overlay_phase(state::OverlayPhase phase) {
  feedback::OverlayState overlay;
  overlay.phase = phase;
  return overlay;
}

// No handle to the timer is kept, so a posted message cannot be taken back. The messages posted in
// this file therefore carry a generation, by which an outdated one can be told.
void Controller::post(std::chrono::milliseconds delay, ControllerMessage message) {
  post_delayed_message(deps_.scheduler, sender_, delay, std::move(message));
}

// The checks before any device is touched.
std::optional<backend::SessionError> Controller::start_refusal() {
  // The sign-in is asked about first: a signed-out user with a blocked microphone gets
  // NeedsSignIn, and Blocked comes up at the next try after signing in.
  if (!deps_.services.signed_in()) {
    return backend::NeedsSignIn{};
  }
  if (deps_.services.microphone_blocked()) {
    return backend::Blocked{state::t("error.micBlocked")};
  }
  return std::nullopt;
}

namespace {

// The session of a started capture. Kept out of the coroutines: they only await.
std::expected<DictationSession, backend::SessionError> assemble_session(
    CaptureStart started, std::optional<state::AppContext> detected,
    const state::Settings& settings, std::uint8_t modifier, std::uint64_t generation,
    soniox::AudioReceiver receiver) {
  if (!started.capture) {
    return std::unexpected(backend::SessionError(backend::Failed{started.capture.error()}));
  }
  audio::CaptureHandle& capture = *started.capture;
  std::optional<feedback::MicrophoneNotice> notice;
  // A fallback wins over a closed lid; start_microphone does not even check the lid for a
  // fallback.
  if (capture.fallback()) {
    notice = feedback::MicrophoneNotice{feedback::MicrophoneNotice::Kind::fallback,
                                        capture.device_name()};
  } else if (started.covered) {
    notice = feedback::MicrophoneNotice{feedback::MicrophoneNotice::Kind::lid_closed, {}};
  }
  // The capture stays empty here because the name, the cells and the sample rate are still read
  // from the local handle. Moved in any earlier, it would leave those reads an emptied handle.
  DictationSession session{.capture = std::nullopt,
                           .device_name = capture.device_name(),
                           .app_context = std::move(detected),
                           .notice = std::move(notice),
                           .cancel = CancelSignal(),
                           .task = TaskCell(resolve_task(settings, modifier)),
                           .cells = capture.cells(),
                           .generation = generation,
                           .audio_receiver = std::move(receiver),
                           .level_meter = LevelMeter(),
                           .sample_rate = capture.sample_rate()};
  session.capture.emplace(std::move(capture));
  return session;
}

text::TargetRequest target_request(bool scratchpad, const state::Settings& settings,
                                   ToggleTarget target) {
  return text::TargetRequest{.scratchpad_target = scratchpad,
                             .detection_wanted = settings.appContext,
                             .handed_over = std::move(target)};
}

}  // namespace

runtime::Task<std::expected<DictationSession, backend::SessionError>> Controller::start_microphone(
    ToggleTarget target, std::uint64_t generation, std::uint8_t modifier) {
  // The coroutines here only await; every record is built in plain functions.
  std::expected<DictationSession, backend::SessionError> result =
      std::unexpected(backend::SessionError(backend::Cancelled{}));
  if (auto refusal = start_refusal()) {
    result = std::unexpected(std::move(*refusal));
    co_return result;
  }
  ControllerServices& services = deps_.services;
  // One copy serves the device, the detection and the task, so a settings change during the awaits
  // cannot mix two versions within one start.
  const state::Settings settings = services.read_settings();
  bool scratchpad = false;
  // The focus is asked for just when no target was handed over, and on the blocking pool. A check
  // that throws counts as not focused instead of ending the start.
  if (!target) {
    scratchpad = co_await runtime::run_blocking(deps_.blocking_pool, [&services] {
      try {
        return services.scratchpad_focused();
      } catch (...) {
        return false;
      }
    });
  }
  const text::TargetRequest request = target_request(scratchpad, settings, std::move(target));

  auto channel = runtime::make_channel<audio::AudioChunk>();
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto capture_start = [&services, device = settings.inputDevice,
                        sender = std::move(channel.first)]() mutable {
    CaptureStart start;
    try {
      start.capture = services.start_capture(device, std::move(sender));
      if (start.capture && !start.capture->fallback()) {
        start.covered = services.built_in_microphone_covered(start.capture->device_name());
      }
    } catch (const std::exception& failure) {
      start.capture = std::unexpected(std::string(failure.what()));
    }
    return start;
  };
  // The detection starts now and runs beside the capture on the blocking pool. It owns what it
  // uses: a failed start does not wait for it, and it then ends on its own, unheard.
  auto detection = runtime::make_channel<std::optional<state::AppContext>>();
  runtime::asio::post(deps_.blocking_pool,
                      // clang-tidy 16 reports this lambda as a parameter of the coroutine.
                      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
                      [&services, request, answer = std::move(detection.first)] {
                        std::optional<state::AppContext> detected;
                        // An answer is sent even after a throw, then without an application: the
                        // receive below waits for it once the capture has started.
                        try {
                          detected = services.detect_target(request);
                        } catch (...) {
                          detected.reset();
                        }
                        (void)answer.send(std::move(detected));
                      });
  auto starting = runtime::run_blocking(deps_.blocking_pool, std::move(capture_start));
  CaptureStart started = co_await std::move(starting);
  std::optional<state::AppContext> detected;
  if (started.capture) {
    // The answer is an optional inside the receive's own optional. value_or folds "no answer" and
    // "answered with none" into the same empty value.
    detected = (co_await detection.second.receive()).value_or(std::nullopt);
  }
  result = assemble_session(std::move(started), std::move(detected), settings, modifier, generation,
                            std::move(channel.second));
  co_return result;
}

// Needs three things of the session: its capture, its receiver and a subscription to its cancel
// signal. When one is missing, it goes idle before anything is spawned, muted or shown.
void Controller::start_stream(DictationSession session, state::TriggerMode mode) {
  ControllerServices& services = deps_.services;
  if (!session.capture || !session.audio_receiver) {
    go_idle();
    return;
  }
  auto subscription = session.cancel.subscribe();
  if (!subscription) {
    go_idle();
    return;
  }
  services.spawn_stream_session(StreamSessionInputs{.app_context = session.app_context,
                                                    .audio = std::move(*session.audio_receiver),
                                                    .cells = session.cells,
                                                    .task = session.task,
                                                    .generation = session.generation,
                                                    .sample_rate = session.sample_rate,
                                                    .cancel = std::move(*subscription),
                                                    .sender = sender_});
  // Moving the receiver out leaves the optional engaged. The reset makes it empty, so the check at
  // the top would refuse a second start with this session.
  session.audio_receiver.reset();
  session.level_meter = services.start_level_meter(session.cells, sender_, session.generation);

  // Read anew, not kept from start_microphone: the longest duration and the muting follow the
  // settings as they are when streaming begins.
  const state::Settings settings = services.read_settings();
  post(std::chrono::seconds(settings.maxDictationSeconds), MaxDuration{session.generation});
  post(no_sound_check_delay, NoSoundCheck{session.generation});
  // No record of the muting is kept here. stop_capture, go_idle and fail_dictation restore the
  // output without asking whether it was muted.
  if (settings.muteAudio) {
    services.mute_output();
  }
  services.register_cancel_shortcut(true);
  services.set_listening_state(session.task.get(), session.notice, mode);
  services.emit("brisel://transcript",
                soniox::transcript_payload_json(soniox::TranscriptSnapshot{}));
  services.show_overlay();
  services.play_sound(audio::Sound::RecordingStarted);
  state_ = Streaming{std::move(session), mode};
}

void Controller::finish_recording(Streaming streaming) {
  ControllerServices& services = deps_.services;
  DictationSession session = std::move(streaming.session);
  // The cancel signal is not raised, unlike in discard_capture: the stream has to run on to its
  // final result. The TranscriptionTimeout posted next is there to bound that wait.
  stop_capture(session);
  post(transcription_timeout_delay, TranscriptionTimeout{session.generation});
  feedback::OverlayState overlay = overlay_phase(state::OverlayPhase::processing);
  overlay.task = session.task.get();
  overlay.notice = feedback::microphone_notice_text(session.notice);
  overlay.detail = feedback::ProcessingStep::transcribing;
  services.set_overlay_state(overlay);
  services.play_sound(audio::Sound::RecordingStopped);
  state_ = Transcribing{std::move(session)};
}

void Controller::stop_capture(DictationSession& session) {
  session.level_meter.abort();
  // A second call finds no capture and skips the stop. The session keeps its share of the cells,
  // so the recording and the sample counter outlive the handle.
  if (session.capture) {
    session.capture->stop();
    session.capture.reset();
  }
  deps_.services.restore_output_audio();
}

void Controller::discard_capture(DictationSession session) {
  // Cancelling comes before stopping. The other way round, the stream could see its audio end
  // first and deliver the take as a finished recording.
  session.cancel.cancel();
  stop_capture(session);
}

void Controller::fail_dictation(const backend::SessionError& error) {
  ControllerServices& services = deps_.services;
  if (std::holds_alternative<backend::Cancelled>(error)) {
    go_idle();
    return;
  }
  if (std::holds_alternative<backend::NeedsSignIn>(error) ||
      std::holds_alternative<backend::Blocked>(error)) {
    services.show_main_window();
  }
  // A failed dictation leaves nothing running: the cancel shortcut goes and the sound comes
  // back, as on the way to idle.
  services.register_cancel_shortcut(false);
  services.restore_output_audio();
  // Every error or notice gets its own number. If it goes from 4 to 5 here, the timer posted below
  // carries 5, while one left from an earlier notice carries 4 and is recognisable as outdated.
  ++idle_generation_;
  feedback::OverlayState overlay = overlay_phase(state::OverlayPhase::error);
  overlay.message = backend::dictation_error_message(error);
  services.set_overlay_state(overlay);
  services.show_overlay();
  services.play_sound(audio::Sound::DictationFailed);
  post(idle_after_error_delay, IdleTimer{idle_generation_});
}

// Unlike fail_dictation, this leaves the cancel shortcut, the output sound and the main window as
// they are. Both raise idle_generation_, so a notice also outdates the timer of an earlier error.
void Controller::show_notice(const std::string& message) {
  ++idle_generation_;
  feedback::OverlayState overlay = overlay_phase(state::OverlayPhase::notice);
  overlay.message = message;
  deps_.services.set_overlay_state(overlay);
  deps_.services.show_overlay();
  post(idle_after_notice_delay, IdleTimer{idle_generation_});
}

// Also reached when nothing was muted or registered, as from start_stream's early returns, so both
// are undone without a check. state_ is not touched here.
void Controller::go_idle() {
  ControllerServices& services = deps_.services;
  services.set_overlay_state(overlay_phase(state::OverlayPhase::idle));
  services.hide_overlay();
  services.register_cancel_shortcut(false);
  services.restore_output_audio();
}

void Controller::clear_undo_record() {
  (void)deps_.undo.next_learn_generation();
  // The learn generation above goes up whether or not a record exists; the bar is updated just
  // when one was really removed, since its undo offer depends on that.
  if (deps_.undo.take()) {
    deps_.services.update_briselbar();
  }
}

}  // namespace brisel::controller
