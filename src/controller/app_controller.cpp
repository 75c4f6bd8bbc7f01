#include "controller/app_controller.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "audio/capture.hpp"
#include "audio/sounds.hpp"
#include "backend/dictation.hpp"
#include "controller/stream_session.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "platform/linux/x11_keystrokes.hpp"
#include "runtime/scheduler.hpp"
#include "shell/state_bridge.hpp"
#include "soniox/speech_stream.hpp"
#include "state/app_events.hpp"
#include "state/recordings.hpp"
#include "state/settings_store.hpp"
#include "support/log.hpp"
#include "text/context.hpp"
#include "text/insertion.hpp"
#include "text/selection.hpp"

namespace brisel::controller {

namespace {

// A laptop's lid as the ACPI button reports it; no lid (a desktop) is never closed.
bool laptop_lid_closed() {
  std::error_code error;
  const std::filesystem::path lids("/proc/acpi/button/lid");
  for (const auto& lid : std::filesystem::directory_iterator(lids, error)) {
    std::ifstream state(lid.path() / "state");
    std::string line;
    if (std::getline(state, line) && line.find("closed") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

class AppController::Services final : public ControllerServices {
 public:
  explicit Services(AppControllerParts parts)
      : parts_(parts),
        windows_(parts.shell),
        scheduler_(parts.runtime.executor()),
        io_{.clipboard = clipboard_,
            .keystrokes = keystrokes_,
            .frontmost = frontmost_,
            .accessibility_granted =
                [&permissions = parts.permissions] { return permissions.accessibility_granted(); },
            .sleep = text::sleep_for},
        pipeline_{.ai = parts.ai,
                  .blocking_pool = parts.runtime.blocking_pool(),
                  .capture_selection = [this] { return text::capture_selection(io_); },
                  .clock = runtime::system_clock(),
                  .timings = {}} {}

  runtime::Scheduler& scheduler() { return scheduler_; }
  runtime::Runtime& runtime() { return parts_.runtime; }

  // Names the frontmost application and hands it to the bar's target when that still has the
  // process. Blocking.
  void store_frontmost_app(std::int32_t pid) {
    auto app = text::detect_app_context(frontmost_, parts_.permissions.accessibility_granted());
    if (app && bar) {
      bar->set_target_app(pid, std::move(*app));
    }
  }
  platform::FrontmostApp& frontmost() { return frontmost_; }
  text::TextIo& io() { return io_; }
  std::shared_ptr<feedback::Overlay> overlay;
  std::shared_ptr<feedback::Briselbar> bar;

  bool signed_in() override { return state::auth_snapshot(parts_.state).access_token.has_value(); }
  bool microphone_blocked() override {
    const std::string permission = parts_.permissions.microphone_permission();
    return permission == "denied" || permission == "restricted";
  }
  state::Settings read_settings() override { return state::read_settings(parts_.state); }

  bool scratchpad_focused() override {
    const auto visible = parts_.shell.is_visible("scratchpad");
    const auto focused = parts_.shell.is_focused("scratchpad");
    return visible.value_or(false) && focused.value_or(false);
  }

  std::optional<state::AppContext> detect_target(const text::TargetRequest& request) override {
    return text::target_app_context_task(request, [this] {
      return text::detect_app_context(frontmost_, parts_.permissions.accessibility_granted());
    });
  }

  std::expected<audio::CaptureHandle, std::string> start_capture(
      std::optional<std::string> device, audio::AudioSender sender) override {
    return audio::start_capture(parts_.audio_host, std::move(device), std::move(sender));
  }

  // PulseAudio describes a computer's own sound card as "Built-in Audio".
  bool built_in_microphone_covered(const std::string& device_name) override {
    return device_name.find("Built-in") != std::string::npos && laptop_lid_closed();
  }

  std::optional<std::string> paste_text(const std::string& text, bool restore_clipboard) override {
    auto pasted = text::paste_text(io_, text, restore_clipboard);
    if (!pasted) {
      return pasted.error();
    }
    return *pasted;  // a notice means the text only reached the clipboard
  }

  void spawn_stream_session(StreamSessionInputs inputs) override {
    StreamSessionDeps deps{
        .request_grant = [&account =
                              parts_.account] { return backend::request_dictation_grant(account); },
        .run_stream = &soniox::run_speech_stream,
        .report_usage =
            [&runtime = parts_.runtime, &account = parts_.account](backend::AiSession session,
                                                                   double seconds) {
              runtime.spawn(backend::report_dictation_usage(account, std::move(session), seconds));
            },
        .read_settings = [&state = parts_.state] { return state::read_settings(state); },
        .emit_transcript =
            [&shell = parts_.shell](const std::string& payload) {
              (void)shell.emit("brisel://transcript", payload);
            }};
    parts_.runtime.spawn(stream_session_task(std::move(deps), std::move(inputs)));
  }

  LevelMeter start_level_meter(std::shared_ptr<audio::CaptureCells> cells, ControllerSender sender,
                               std::uint64_t generation) override {
    return controller::start_level_meter(
        scheduler_, LevelMeterInputs{.emit_level =
                                         [&shell = parts_.shell](const std::string& payload) {
                                           (void)shell.emit("brisel://level", payload);
                                         },
                                     .cells = std::move(cells),
                                     .sender = std::move(sender),
                                     .generation = generation});
  }

  void spawn_pipeline_job(text::PipelineJob job, ControllerSender sender,
                          std::uint64_t generation) override {
    parts_.runtime.spawn(pipeline_job_task(
        [this](text::PipelineJob next) {
          return text::run_text_pipeline(pipeline_, std::move(next));
        },
        std::move(job), std::move(sender), generation));
  }

  // The overlay and the bar do their window work on the main thread; the controller never
  // waits for it.
  void set_overlay_state(const feedback::OverlayState& state) override {
    on_main([state](feedback::Overlay& view) { view.set_overlay_state(state); });
  }
  void set_listening_state(state::DictationTask task, const std::optional<std::string>& notice,
                           state::TriggerMode mode) override {
    on_main([=](feedback::Overlay& view) { view.set_listening_state(task, notice, mode); });
  }
  void show_overlay() override {
    on_main([](feedback::Overlay& view) { view.show_overlay(); });
  }
  void hide_overlay() override {
    on_main([](feedback::Overlay& view) { view.hide_overlay(); });
  }

  void play_sound(audio::Sound sound) override {
    audio::play_sound(parts_.sound_player, read_settings().playSounds, sound);
  }
  void emit(std::string_view event, std::string payload_json) override {
    (void)parts_.shell.emit(event, payload_json);
  }
  void show_main_window() override { state::show_main_window(windows_); }
  void update_briselbar() override {
    if (bar) {
      parts_.shell.post_to_main([bar = bar] { bar->update_briselbar(false); });
    }
  }
  void show_toast(feedback::ToastKind kind, std::string text, std::optional<std::string> action,
                  std::vector<std::string> payload) override {
    if (bar) {
      bar->show_toast(kind, std::move(text), std::move(action), std::move(payload));
    }
  }

  void mute_output() override {
    const std::uint64_t token = parts_.output_mute.request_mute();
    runtime::asio::post(parts_.runtime.blocking_pool(),
                        [&mute = parts_.output_mute, token] { mute.mute_output(token); });
  }
  void restore_output_audio() override { parts_.output_mute.restore_output_audio(); }
  void register_cancel_shortcut(bool active) override {
    parts_.shortcuts.register_cancel_shortcut(active);
  }

  state::HistoryEntry record_dictation(const state::NewHistoryEntry& entry,
                                       const std::vector<std::uint8_t>& pcm,
                                       std::uint32_t sample_rate, bool keep_audio) override {
    state::HistoryEntry recorded = parts_.state.history.with(
        [&entry](state::HistoryStore& store) { return state::record_history_entry(store, entry); });
    const std::string_view bytes(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    if (auto stored = state::save_recording_wav(parts_.state.history, keep_audio, recorded.id,
                                                bytes, sample_rate)) {
      recorded = std::move(*stored);
    }
    state::emit_history_entry(windows_, recorded);
    return recorded;
  }

  // The undo offer's expiry and the auto-learn watcher come with their own modules.
  void start_undo_expiry(runtime::MonotonicTime /*created_at*/) override {}
  void start_learn_watcher(std::string /*text*/, std::uint64_t /*generation*/) override {}

  void log_line(std::string_view line) override { support::log_line(std::string(line)); }

 private:
  template <class F>
  void on_main(F work) {
    if (overlay) {
      parts_.shell.post_to_main([view = overlay, work = std::move(work)] { work(*view); });
    }
  }

  AppControllerParts parts_;
  shell::ShellBridge windows_;
  runtime::AsioScheduler scheduler_;
  platform::linux_x11::X11Clipboard clipboard_;
  platform::linux_x11::X11Keystrokes keystrokes_;
  platform::linux_x11::X11FrontmostApp frontmost_;
  text::TextIo io_;
  text::PipelineDeps pipeline_;
};

AppController::AppController(const AppControllerParts& parts)
    : services_(std::make_unique<Services>(parts)) {}

AppController::~AppController() = default;

void AppController::attach_feedback(std::shared_ptr<feedback::Overlay> overlay,
                                    std::shared_ptr<feedback::Briselbar> bar) {
  services_->overlay = std::move(overlay);
  services_->bar = std::move(bar);
}

feedback::BarHooks AppController::bar_hooks() {
  Services& services = *services_;
  return feedback::BarHooks{
      .can_undo_ai = [this] { return undo_.can_undo(runtime::system_clock().monotonic_now()); },
      .frontmost_pid = [&services] { return text::frontmost_pid(services.frontmost()); },
      .store_frontmost_app =
          [&services](std::int32_t pid) {
            runtime::asio::post(services.runtime().blocking_pool(),
                                [&services, pid] { services.store_frontmost_app(pid); });
          }};
}

void AppController::paste_last(std::string text, bool restore_clipboard) {
  runtime::asio::post(services_->runtime().blocking_pool(),
                      [&services = *services_, text = std::move(text), restore_clipboard] {
                        text::paste_last_task(services.io(), text, restore_clipboard);
                      });
}

void AppController::start(ControllerSender sender, ControllerReceiver receiver) {
  runtime::Runtime& runtime = services_->runtime();
  wake_.emplace(sender);
  controller_ =
      std::make_unique<Controller>(ControllerDeps{.services = *services_,
                                                  .clock = runtime::system_clock(),
                                                  .scheduler = services_->scheduler(),
                                                  .blocking_pool = runtime.blocking_pool(),
                                                  .undo = undo_},
                                   std::move(sender));
  runtime.spawn(controller_task(*controller_, std::move(receiver), stopping_));
}

void AppController::stop() {
  stopping_.store(true);
  if (wake_) {
    // Any message wakes the loop, which then ends without handling it.
    (void)send_controller_message(*wake_, IdleTimer{std::numeric_limits<std::uint64_t>::max()});
  }
}

}  // namespace brisel::controller
