#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "audio/capture.hpp"
#include "audio/capture_cells.hpp"
#include "backend/session_types.hpp"
#include "controller/cancel_signal.hpp"
#include "controller/level_meter.hpp"
#include "controller/messaging.hpp"
#include "feedback/microphone_notice.hpp"
#include "soniox/speech_socket.hpp"
#include "state/dictation_kinds.hpp"

namespace brisel::controller {

// One dictation from the start of the microphone to the end of transcription.
struct DictationSession {
  std::optional<audio::CaptureHandle> capture;
  std::string device_name;
  std::optional<state::AppContext> app_context;
  std::optional<feedback::MicrophoneNotice> notice;
  CancelSignal cancel;
  TaskCell task;
  // The capture's level, peak, device-lost flag, sample counter and recording.
  std::shared_ptr<audio::CaptureCells> cells;
  std::uint64_t generation = 0;
  std::optional<soniox::AudioReceiver> audio_receiver;
  LevelMeter level_meter;
  std::uint32_t sample_rate = 0;
};

// What the controller keeps while the text pipeline runs.
struct ProcessingInfo {
  std::optional<state::AppContext> app_context;
  std::optional<std::string> language_guess;
  std::shared_ptr<audio::CaptureCells> recording;
  std::uint64_t generation = 0;
  std::uint64_t duration_ms = 0;
  std::uint32_t sample_rate = 0;
  state::DictationTask task = state::DictationTask::dictate;
};

// The dictation states.
struct Idle {};
// The key is down and the microphone records; the hold threshold has not passed.
struct Pressed {
  DictationSession session;
};
// Starting the microphone failed; the error waits for the threshold or a double tap.
struct StartFailed {
  backend::SessionError error;
  std::uint64_t generation = 0;
};
struct Streaming {
  DictationSession session;
  state::TriggerMode mode = state::TriggerMode::hold;
};
// Recording stopped; waiting for the stream's final result.
struct Transcribing {
  DictationSession session;
};
struct Processing {
  ProcessingInfo info;
};
using SessionState = std::variant<Idle, Pressed, StartFailed, Streaming, Transcribing, Processing>;

}  // namespace brisel::controller
