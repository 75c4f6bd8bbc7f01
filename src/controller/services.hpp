#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/capture.hpp"
#include "audio/sounds.hpp"
#include "controller/cancel_signal.hpp"
#include "controller/level_meter.hpp"
#include "controller/messaging.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "soniox/speech_socket.hpp"
#include "state/history.hpp"
#include "state/settings.hpp"
#include "text/context.hpp"
#include "text/insertion.hpp"
#include "text/pipeline.hpp"

namespace brisel::controller {

// What a stream session works with, handed over by the controller when a dictation starts
// streaming.
struct StreamSessionInputs {
  std::optional<state::AppContext> app_context;
  soniox::AudioReceiver audio;
  std::shared_ptr<audio::CaptureCells> cells;  // for the delivered-sample counter
  TaskCell task;
  std::uint64_t generation = 0;
  std::uint32_t sample_rate = 0;
  CancelSubscription cancel;
  ControllerSender sender;
};

// Every side effect of the controller, so that it runs on fakes in tests. Calls return at once
// unless marked blocking; the controller runs the blocking ones on the blocking pool.
class ControllerServices {
 public:
  virtual ~ControllerServices() = default;

  // The application state.
  virtual bool signed_in() = 0;
  virtual bool microphone_blocked() = 0;
  virtual state::Settings read_settings() = 0;

  // Blocking: window queries, application detection, the capture start and the paste.
  virtual bool scratchpad_focused() = 0;
  virtual std::optional<state::AppContext> detect_target(const text::TargetRequest& request) = 0;
  virtual std::expected<audio::CaptureHandle, std::string> start_capture(
      std::optional<std::string> device, audio::AudioSender sender) = 0;
  // True when the device is a laptop's built-in microphone and the lid is closed.
  virtual bool built_in_microphone_covered(const std::string& device_name) = 0;
  // See text::paste_text. `before_keys` runs (and may block) once the text is on the clipboard,
  // before the paste keys go; `after_keys` once they went, before the clipboard is put back.
  virtual text::PasteResult paste_text(const std::string& text, bool restore_clipboard,
                                       const std::function<void()>& before_keys,
                                       const std::function<void()>& after_keys) = 0;

  // The background work of a dictation.
  virtual void spawn_stream_session(StreamSessionInputs inputs) = 0;
  virtual LevelMeter start_level_meter(std::shared_ptr<audio::CaptureCells> cells,
                                       ControllerSender sender, std::uint64_t generation) = 0;
  virtual void spawn_pipeline_job(text::PipelineJob job, ControllerSender sender,
                                  std::uint64_t generation) = 0;

  // What the user sees and hears.
  virtual void set_overlay_state(const feedback::OverlayState& state) = 0;
  virtual void set_listening_state(state::DictationTask task,
                                   const std::optional<feedback::MicrophoneNotice>& notice,
                                   state::TriggerMode mode) = 0;
  virtual void show_overlay() = 0;
  virtual void hide_overlay() = 0;
  virtual void play_sound(audio::Sound sound) = 0;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void show_main_window() = 0;
  virtual void update_briselbar() = 0;
  virtual void show_toast(feedback::ToastKind kind, std::string text,
                          std::optional<std::string> action, std::vector<std::string> payload) = 0;

  // The output audio while recording, and the temporary cancel shortcut.
  virtual void mute_output() = 0;  // not awaited; a restore overtakes it
  virtual void restore_output_audio() = 0;
  virtual void register_cancel_shortcut(bool active) = 0;

  // Blocking (file saves): records a dictation in the history and stores its recording when
  // keep_audio allows; answers the entry as stored. The pages are told by the caller.
  virtual state::HistoryEntry record_dictation(const state::NewHistoryEntry& entry,
                                               const std::vector<std::uint8_t>& pcm,
                                               std::uint32_t sample_rate, bool keep_audio) = 0;
  // Blocking (a file save): marks a recorded dictation as inserted; answers the entry as stored,
  // none when it is no longer in the history.
  virtual std::optional<state::HistoryEntry> mark_inserted(const std::string& entry_id) = 0;

  // The expiry of the undo offer and the auto-learn watcher; empty until those exist.
  virtual void start_undo_expiry(runtime::MonotonicTime created_at) = 0;
  virtual void start_learn_watcher(std::string text, std::uint64_t learn_generation) = 0;

  virtual void log_line(std::string_view line) = 0;
};

}  // namespace brisel::controller
