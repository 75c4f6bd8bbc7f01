#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/services.hpp"
#include "fakes/fake_audio_host.hpp"
#include "runtime/scheduler.hpp"

namespace brisel::test {

// The controller's side effects in memory, each written to one log in the order they happen:
// "overlay:<phase>[:<detail>]", "listening:<task>:<mode>", "show", "hide", "sound:<index>",
// "shortcut:on|off", "mute", "restore", "emit:<event>", "main", "bar", "toast:<code>",
// "stream", "meter", "pipeline", "paste:<text>" (the paste keys), "history:<text>" (a recording
// in the history has ended), "inserted:<entry id>", "timer:<ms>". Entry ids are "entry-<n>",
// counted from 1.
class FakeControllerServices final : public controller::ControllerServices {
 public:
  FakeControllerServices();

  // Answers.
  bool signed_in_answer = true;
  bool microphone_blocked_answer = false;
  state::Settings settings;
  bool scratchpad = false;
  std::optional<state::AppContext> frontmost_app =
      state::AppContext{"Editor", state::AppCategory::document};
  std::optional<std::string> capture_error;      // the capture start fails with this text
  std::function<void()> while_starting_capture;  // runs inside the capture start, before it
  std::function<void()> while_detecting;         // runs inside the detection, before its answer
  // The paste answers this notice, or fails with this clipboard error.
  std::optional<std::string> paste_message;
  std::optional<platform::ClipboardError> paste_error;
  std::function<void()> while_recording;    // runs inside a history recording, before its end
  std::function<void()> while_restoring;    // runs inside a paste that went, before its end
  std::function<void()> before_paste_keys;  // runs inside a paste, right before its keys
  std::shared_ptr<FakeAudioHost> audio_host;

  // What was done.
  std::vector<std::string> log;
  std::vector<controller::StreamSessionInputs> streams;
  std::vector<text::PipelineJob> jobs;
  std::vector<state::NewHistoryEntry> history;             // as recorded, then marked
  std::vector<std::thread::id> history_threads;            // where each history call ran
  std::vector<std::shared_ptr<std::atomic<bool>>> meters;  // stopped flags
  std::vector<feedback::OverlayState> overlay_states;

  [[nodiscard]] std::vector<std::string> take_log();

  bool signed_in() override { return signed_in_answer; }
  bool microphone_blocked() override { return microphone_blocked_answer; }
  state::Settings read_settings() override { return settings; }
  bool scratchpad_focused() override { return scratchpad; }
  std::optional<state::AppContext> detect_target(const text::TargetRequest& request) override;
  std::expected<audio::CaptureHandle, std::string> start_capture(
      std::optional<std::string> device, audio::AudioSender sender) override;
  bool built_in_microphone_covered(const std::string& /*device_name*/) override { return false; }
  text::PasteResult paste_text(const std::string& text, bool restore_clipboard,
                               const std::function<void()>& before_keys,
                               const std::function<void()>& after_keys) override;
  // True once a paste has put `text` on the clipboard (before its keys), within `timeout`.
  bool wait_for_clipboard(const std::string& text, std::chrono::milliseconds timeout);
  void spawn_stream_session(controller::StreamSessionInputs inputs) override;
  controller::LevelMeter start_level_meter(std::shared_ptr<audio::CaptureCells> cells,
                                           controller::ControllerSender sender,
                                           std::uint64_t generation) override;
  void spawn_pipeline_job(text::PipelineJob job, controller::ControllerSender sender,
                          std::uint64_t generation) override;
  void set_overlay_state(const feedback::OverlayState& state) override;
  void set_listening_state(state::DictationTask task,
                           const std::optional<feedback::MicrophoneNotice>& notice,
                           state::TriggerMode mode) override;
  void show_overlay() override { add("show"); }
  void hide_overlay() override { add("hide"); }
  void play_sound(audio::Sound sound) override;
  void emit(std::string_view event, std::string payload_json) override;
  void show_main_window() override { add("main"); }
  void update_briselbar() override { add("bar"); }
  void show_toast(feedback::ToastKind kind, std::string text, std::optional<std::string> action,
                  std::vector<std::string> payload) override;
  void mute_output() override { add("mute"); }
  void restore_output_audio() override { add("restore"); }
  void register_cancel_shortcut(bool active) override {
    add(active ? "shortcut:on" : "shortcut:off");
  }
  state::HistoryEntry record_dictation(const state::NewHistoryEntry& entry,
                                       const std::vector<std::uint8_t>& pcm,
                                       std::uint32_t sample_rate, bool keep_audio) override;
  std::optional<state::HistoryEntry> mark_inserted(const std::string& entry_id) override;
  void start_undo_expiry(runtime::MonotonicTime /*created_at*/) override { add("undo-expiry"); }
  void start_learn_watcher(std::string text, std::uint64_t /*generation*/) override {
    add("learn:" + text);
  }
  // Also from a paste's worker, which may log after the controller has its answer.
  void log_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines.emplace_back(line);
  }

  std::vector<std::string> lines;
  std::vector<std::string> emitted;  // "event payload"

  void add(std::string entry);

 private:
  std::mutex mutex_;
  std::condition_variable clipboard_changed_;
  std::vector<std::string> clipboard_;  // what the pastes put there, in order
};

// A scheduler that logs "timer:<ms>" for each delay and hands the work on.
class LoggingScheduler final : public runtime::Scheduler {
 public:
  LoggingScheduler(runtime::Scheduler& inner, FakeControllerServices& log)
      : inner_(inner), log_(log) {}
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    log_.add("timer:" + std::to_string(delay.count()));
    inner_.post_after(delay, std::move(work));
  }

 private:
  runtime::Scheduler& inner_;
  FakeControllerServices& log_;
};

}  // namespace brisel::test
