/*
 * Stands in for the controller's side effects: a call leaves a text entry in a shared log, and
 * often its full arguments in a separate list, so tests can check both order and content. Target
 * detection and audio capture run the program's own functions on faked inputs, while stream
 * sessions and pipeline jobs are only stored for the test to pick up. Hooks set by the test run at
 * fixed points inside a call, which lets it interleave other events there. The mutex covers the
 * log and the clipboard texts; hooks are called without it, so they may log too.
 */
#include "fakes/fake_controller_services.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "audio/capture.hpp"
#include "controller/controller.hpp"

namespace brisel::test {

// Starts with one working microphone that is also the default, so a capture succeeds unless the
// test changes something.
FakeControllerServices::FakeControllerServices() : audio_host(std::make_shared<FakeAudioHost>()) {
  FakeInputDevice mic;
  mic.id = 1;
  mic.name = "Desk Mic";
  audio_host->devices = {mic};
  audio_host->default_device = 1;
}

void FakeControllerServices::add(std::string entry) {
  std::lock_guard lock(mutex_);
  log.push_back(std::move(entry));
}

// Empties the log as it reads it, so a later call returns only what was added since.
std::vector<std::string> FakeControllerServices::take_log() {
  std::lock_guard lock(mutex_);
  return std::exchange(log, {});
}

std::optional<state::AppContext> FakeControllerServices::detect_target(
    const text::TargetRequest& request) {
  if (while_detecting) while_detecting();
  // The lambda reads `frontmost_app` when it is called, so a change made by the hook above counts.
  return text::target_app_context_task(request, [this] { return frontmost_app; });
}

std::expected<audio::CaptureHandle, std::string> FakeControllerServices::start_capture(
    std::optional<std::string> device, audio::AudioSender sender) {
  // Runs before the error is checked, so the hook can still decide whether this start fails.
  if (while_starting_capture) while_starting_capture();
  if (capture_error) {
    return std::unexpected(*capture_error);
  }
  return audio::start_capture(audio_host, std::move(device), std::move(sender));
}

// Follows a paste in order: text on the clipboard, waiters woken, `before_keys`, the test's hook,
// then the log entry that stands for the keys. An error or a notice ends it there, without
// `after_keys`; with neither, the result is an empty optional, meaning the paste went through.
text::PasteResult FakeControllerServices::paste_text(const std::string& text,
                                                     bool /*restore_clipboard*/,
                                                     const std::function<void()>& before_keys,
                                                     const std::function<void()>& after_keys) {
  {
    std::lock_guard lock(mutex_);
    clipboard_.push_back(text);
  }
  clipboard_changed_.notify_all();
  if (before_keys) before_keys();
  if (before_paste_keys) before_paste_keys();
  add("paste:" + text);
  if (paste_error) {
    return std::unexpected(*paste_error);
  }
  if (!paste_message) {
    if (after_keys) after_keys();
    if (while_restoring) while_restoring();
  }
  return paste_message;
}

bool FakeControllerServices::wait_for_clipboard(const std::string& text,
                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Searches all texts pasted so far, so an earlier paste of the same text satisfies the wait at
  // once.
  return clipboard_changed_.wait_for(
      lock, timeout, [&] { return std::ranges::find(clipboard_, text) != clipboard_.end(); });
}

void FakeControllerServices::spawn_stream_session(controller::StreamSessionInputs inputs) {
  add("stream");
  streams.push_back(std::move(inputs));
}

controller::LevelMeter FakeControllerServices::start_level_meter(
    std::shared_ptr<audio::CaptureCells> /*cells*/, controller::ControllerSender /*sender*/,
    std::uint64_t /*generation*/) {
  add("meter");
  // The flag is shared by the returned meter and `meters`, so a test can still read it once the
  // meter is gone.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  meters.push_back(stopped);
  return controller::LevelMeter(stopped);
}

void FakeControllerServices::spawn_pipeline_job(text::PipelineJob job,
                                                controller::ControllerSender /*sender*/,
                                                std::uint64_t /*generation*/) {
  add("pipeline");
  jobs.push_back(std::move(job));
}

void FakeControllerServices::set_overlay_state(const feedback::OverlayState& state) {
  std::string entry = "overlay:" + std::string(state::overlay_phase_name(state.phase));
  if (state.detail) {
    entry += ":" + std::string(feedback::processing_step_name(*state.detail));
  }
  overlay_states.push_back(state);
  add(std::move(entry));
}

void FakeControllerServices::set_listening_state(
    state::DictationTask task, const std::optional<feedback::MicrophoneNotice>& notice,
    state::TriggerMode mode) {
  // Builds the full listening state and puts it in the same list as the other overlay states, so
  // their relative order is kept.
  feedback::OverlayState listening = controller::overlay_phase(state::OverlayPhase::listening);
  listening.mode = mode;
  listening.task = task;
  listening.notice = feedback::microphone_notice_text(notice);
  overlay_states.push_back(listening);
  add("listening:" + std::string(state::dictation_task_name(task)) + ":" +
      std::string(state::trigger_mode_name(mode)));
}

void FakeControllerServices::play_sound(audio::Sound sound) {
  add("sound:" + std::to_string(static_cast<int>(sound)));
}

void FakeControllerServices::emit(std::string_view event, std::string payload_json) {
  emitted.push_back(std::string(event) + " " + payload_json);
  add("emit:" + std::string(event));
}

void FakeControllerServices::show_toast(feedback::ToastKind /*kind*/, std::string /*text*/,
                                        std::optional<std::string> /*action*/,
                                        std::vector<std::string> payload) {
  // Only the first payload item is logged; an empty payload gives "toast:".
  add("toast:" + (payload.empty() ? std::string() : payload.front()));
}

state::HistoryEntry FakeControllerServices::record_dictation(const state::NewHistoryEntry& entry,
                                                             const std::vector<std::uint8_t>& pcm,
                                                             std::uint32_t /*sample_rate*/,
                                                             bool keep_audio) {
  // Runs before the log entry and the history item are added, so while the hook blocks, the
  // recording does not show as ended.
  if (while_recording) while_recording();
  add("history:" + entry.text);
  history.push_back(entry);
  history_threads.push_back(std::this_thread::get_id());
  state::HistoryEntry stored;
  // Counted after the push, so the first recording is "entry-1" and sits at index 0.
  stored.id = "entry-" + std::to_string(history.size());
  stored.text = entry.text;
  stored.inserted = entry.inserted;
  // Audio counts as kept only if it was asked for and there are samples: `keep_audio` with an
  // empty `pcm` gives false.
  stored.hasAudio = keep_audio && !pcm.empty();
  return stored;
}

std::optional<state::HistoryEntry> FakeControllerServices::mark_inserted(
    const std::string& entry_id) {
  add("inserted:" + entry_id);
  history_threads.push_back(std::this_thread::get_id());
  // Turns an id back into an index: "entry-2" gives 2, then index 1. "entry-0" wraps to the
  // largest value and is caught by the range check below. An id without a number makes
  // `std::stoul` throw.
  const std::size_t index = std::stoul(entry_id.substr(entry_id.find('-') + 1)) - 1;
  if (index >= history.size()) {
    return std::nullopt;
  }
  history[index].inserted = true;
  state::HistoryEntry stored;
  stored.id = entry_id;
  stored.text = history[index].text;
  stored.inserted = true;
  return stored;
}

}  // namespace brisel::test
