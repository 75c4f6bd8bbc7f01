/*
 * Connects the dictation controller to the running program by answering its service calls from the
 * platform, the application state and the shell. Controller and services live in one shared
 * machine, which the loop spawned by start keeps alive. Pipeline jobs and the level meter get a
 * sender with which they can report back to the controller. Undo, retry and pasting the last text
 * bypass that loop and run as their own tasks or on the blocking pool. To end the loop, stop sets
 * a shared flag and then sends a message to wake it; the destructor does the same.
 */
#include "controller/app_controller.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "audio/capture.hpp"
#include "audio/sounds.hpp"
#include "auth/dictation_grant.hpp"
#include "backend/dictation.hpp"
#include "controller/ai_edit_undo.hpp"
#include "controller/scratchpad_focus.hpp"
#include "controller/stream_session.hpp"
#include "learn/dictionary_update.hpp"
#include "learn/watches.hpp"
#include "platform/linux/x11_keystrokes.hpp"
#include "replay/retry_entry.hpp"
#include "runtime/scheduler.hpp"
#include "shell/state_bridge.hpp"
#include "soniox/speech_stream.hpp"
#include "state/app_events.hpp"
#include "state/clipboard_error_text.hpp"
#include "state/history_json.hpp"
#include "state/history_rewrite.hpp"
#include "state/i18n.hpp"
#include "state/recordings.hpp"
#include "state/settings_store.hpp"
#include "state/store_file.hpp"
#include "support/log.hpp"
#include "text/ai_edit_revert.hpp"
#include "text/context.hpp"
#include "text/insertion.hpp"
#include "text/selection.hpp"

namespace brisel::controller {

namespace {

// A laptop's lid as the ACPI button reports it; no lid (a desktop) is never closed.
bool laptop_lid_closed() {
  // With an error_code the iterator does not throw when the folder cannot be opened but yields an
  // empty range, so a computer without this folder reaches the false below.
  std::error_code error;
  const std::filesystem::path lids("/proc/acpi/button/lid");
  for (const auto& lid : std::filesystem::directory_iterator(lids, error)) {
    std::ifstream state(lid.path() / "state");
    std::string line;
    // Only the first line of the file is read, for example "state:      closed". One closed lid is
    // enough; an unreadable file counts as open and the search goes on.
    if (std::getline(state, line) && line.find("closed") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Adds what a correction taught to the dictionary and offers to take it back.
void learn_words(state::AppState& app, shell::Shell& shell, feedback::Briselbar& bar,
                 const std::vector<std::string>& words) {
  // The call has three outcomes: an error is only logged, an empty list ends silently, and just a
  // list with words refreshes the pages and shows the toast.
  auto added = learn::add_learned_words(app, words);
  if (!added) {
    support::log_line(state::save_error_log(added.error()));
    return;
  }
  if (added->empty()) {
    return;
  }
  shell::ShellBridge windows(shell);
  state::emit_account_changed(windows);
  // The added words are passed twice: once worked into the text to read, and once as the payload
  // that goes with the undo action, so that the action concerns exactly these words.
  bar.show_toast(feedback::ToastKind::learned, learn::learned_toast_text(*added),
                 state::t("toast.undo"), *added);
}

// The auto-learn watches over the accessibility seam; none without one. A watch may end after
// the controller: the watches share what they reach.
std::shared_ptr<learn::Watches> make_learn_watches(const AppControllerParts& parts) {
  // The null result is kept as it is in learn_watches_, which is why starting and stopping a watch
  // test that pointer first.
  if (!parts.accessibility) {
    return nullptr;
  }
  // State, bar and undo slot are captured as shared handles, but the shell by reference, so the
  // shell has to outlive the watches. The generation is read from the undo slot at each call,
  // which is how a watch can notice that stop has moved it on.
  return learn::Watches::create(
             {.pool = parts.runtime.blocking_pool(),
              .accessibility = support::SharedRef(parts.accessibility),
              .clock = runtime::system_clock(),
              .generation = [undo = parts.undo] { return undo->learn_generation(); },
              .learned =
                  [app = parts.state, bar = parts.bar,
                   &shell = parts.shell](const std::vector<std::string>& words) {
                    learn_words(*app, shell, *bar, words);
                  }})
      .shared();
}

}  // namespace

// The controller's services over the real platform. Whatever it hands to the runtime or to the
// blocking pool holds a shared handle to it (`self`), never `this`, so that no task or blocking
// call outlives what it uses.
class AppController::Services final : public ControllerServices,
                                      public std::enable_shared_from_this<Services> {
 public:
  // The members are initialised in the order of their declaration, and the later ones refer to the
  // earlier: io_ to parts_ and keystrokes_, pipeline_ to parts_ and io_. The selection lambda may
  // capture this because pipeline_ is a member of the same object, and those who run the pipeline
  // hold a handle to that object.
  explicit Services(AppControllerParts parts)
      : parts_(std::move(parts)),
        windows_(parts_.shell),
        scheduler_(parts_.runtime.executor()),
        io_{.clipboard = *parts_.clipboard,
            .keystrokes = keystrokes_,
            .frontmost = *parts_.frontmost,
            .accessibility_granted =
                [permissions = parts_.permissions] { return permissions->accessibility_granted(); },
            .sleep = text::sleep_for},
        pipeline_{.ai = *parts_.ai,
                  .blocking_pool = parts_.runtime.blocking_pool(),
                  .capture_selection = [this] { return text::capture_selection(io_); },
                  .clock = runtime::system_clock(),
                  .timings = {}},
        learn_watches_(make_learn_watches(parts_)) {}

  runtime::Scheduler& scheduler() { return scheduler_; }
  runtime::Runtime& runtime() { return parts_.runtime; }
  UndoSlot& undo() const { return *parts_.undo; }
  text::TextIo& io() { return io_; }

  bool signed_in() override { return state::signed_in(*parts_.state); }
  bool microphone_blocked() override {
    // Only these two answers block a dictation. Any other, such as a permission not yet decided,
    // lets the attempt go ahead.
    const std::string permission = parts_.permissions->microphone_permission();
    return permission == "denied" || permission == "restricted";
  }
  state::Settings read_settings() override { return state::read_settings(*parts_.state); }

  bool scratchpad_focused() override { return controller::scratchpad_focused(parts_.shell); }

  std::optional<state::AppContext> detect_target(const text::TargetRequest& request) override {
    // A detector is passed, not a finished result, so the accessibility permission is looked up
    // when the detector runs.
    return text::target_app_context_task(request, [this] {
      return text::detect_app_context(*parts_.frontmost,
                                      parts_.permissions->accessibility_granted());
    });
  }

  std::expected<audio::CaptureHandle, std::string> start_capture(
      std::optional<std::string> device, audio::AudioSender sender) override {
    return audio::start_capture(parts_.audio_host.shared(), std::move(device), std::move(sender));
  }

  // PulseAudio describes a computer's own sound card as "Built-in Audio".
  bool built_in_microphone_covered(const std::string& device_name) override {
    // The name is tested first, so the lid is looked up only for a built-in device. "Built-in
    // Audio Analog Stereo" with the lid closed gives true; "USB Microphone" gives false without
    // reading any file.
    return device_name.find("Built-in") != std::string::npos && laptop_lid_closed();
  }

  text::PasteResult paste_text(const std::string& text, bool restore_clipboard,
                               const std::function<void()>& before_keys,
                               const std::function<void()>& after_keys) override {
    return text::paste_text(io_, text, restore_clipboard, before_keys, after_keys);
  }

  // The service, the speech stream and the pages as a stream session reaches them.
  StreamSessionDeps stream_deps() {
    // Account and state are held by shared handles, runtime and shell by reference. The services
    // object itself is not captured, so a running stream session does not keep it alive. A retry
    // from the history uses the same set.
    return StreamSessionDeps{
        .request_grant = [account =
                              parts_.account] { return auth::request_dictation_grant(*account); },
        .run_stream = &soniox::run_speech_stream,
        .report_usage =
            [&runtime = parts_.runtime, account = parts_.account](backend::AiSession session,
                                                                  double seconds) {
              // Reporting runs as a task of its own, so the session does not wait for it to
              // finish.
              runtime.spawn(auth::report_dictation_usage(account, std::move(session), seconds));
            },
        .read_settings = [app = parts_.state] { return state::read_settings(*app); },
        .emit_transcript =
            [&shell = parts_.shell](const std::string& payload) {
              (void)shell.emit("brisel://transcript", payload);
            }};
  }

  void spawn_stream_session(StreamSessionInputs inputs) override {
    parts_.runtime.spawn(stream_session_task(stream_deps(), std::move(inputs)));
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
    // The runner holds self because pipeline_ lives inside the services and must exist for as long
    // as the job uses it.
    parts_.runtime.spawn(pipeline_job_task(
        [self = self()](text::PipelineJob next) {
          return text::run_text_pipeline(self->pipeline_, std::move(next));
        },
        std::move(job), std::move(sender), generation));
  }

  // The overlay and the bar do their window work on the main thread; the controller never
  // waits for it.
  void set_overlay_state(const feedback::OverlayState& state) override {
    // The state is copied into the lambda: the work is only posted, and the caller's reference may
    // be gone when the main thread gets to it.
    on_main([state](feedback::Overlay& view) { view.set_overlay_state(state); });
  }
  void set_listening_state(state::DictationTask task,
                           const std::optional<feedback::MicrophoneNotice>& notice,
                           state::TriggerMode mode) override {
    // Capturing by value copies the notice as well, which arrives as a reference and would not
    // outlast this call.
    on_main([=](feedback::Overlay& view) { view.set_listening_state(task, notice, mode); });
  }
  void show_overlay() override {
    on_main([](feedback::Overlay& view) { view.show_overlay(); });
  }
  void hide_overlay() override {
    on_main([](feedback::Overlay& view) { view.hide_overlay(); });
  }

  void play_sound(audio::Sound sound) override {
    // The setting is read anew for each sound, so switching sounds off takes effect from the next
    // one.
    audio::play_sound(parts_.sound_player.shared(), read_settings().playSounds, sound);
  }
  void emit(std::string_view event, std::string payload_json) override {
    (void)parts_.shell.emit(event, payload_json);
  }
  void show_main_window() override { state::show_main_window(windows_); }
  void update_briselbar() override {
    // The posted lambda owns a handle to the bar, so the bar still exists when the main thread
    // runs it, even if the services have gone by then.
    parts_.shell.post_to_main([bar = parts_.bar] { bar->update_briselbar(false); });
  }
  void show_toast(feedback::ToastKind kind, std::string text, std::optional<std::string> action,
                  std::vector<std::string> payload) override {
    parts_.bar->show_toast(kind, std::move(text), std::move(action), std::move(payload));
  }

  void mute_output() override {
    // The request is made at once on the calling thread, while the muting itself waits for the
    // pool. Output may be restored between the two, so the late call carries the token to show
    // which request it belongs to.
    const std::uint64_t token = parts_.output_mute->request_mute();
    runtime::asio::post(parts_.runtime.blocking_pool(),
                        [mute = parts_.output_mute, token] { mute->mute_output(token); });
  }
  void restore_output_audio() override { parts_.output_mute->restore_output_audio(); }
  void register_cancel_shortcut(bool active) override {
    parts_.shortcuts->register_cancel_shortcut(active);
  }

  state::HistoryEntry record_dictation(const state::NewHistoryEntry& entry,
                                       const std::vector<std::uint8_t>& pcm,
                                       std::uint32_t sample_rate, bool keep_audio) override {
    // This is a view of the same bytes, not a copy, and holds only while pcm does. Its length
    // counts bytes, not samples.
    const std::string_view bytes(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    return state::record_dictation_entry(parts_.state->history, entry, bytes, sample_rate,
                                         keep_audio);
  }
  std::optional<state::HistoryEntry> mark_inserted(const std::string& entry_id) override {
    // Capturing the id by reference is enough here, because with hands back the callback's result
    // and so has run it before this method returns.
    return parts_.state->history.with([&entry_id](state::HistoryStore& store) {
      return state::mark_entry_inserted(store, entry_id);
    });
  }

  void start_undo_expiry(runtime::MonotonicTime created_at) override {
    // The creation time travels with the task, so that it later drops this record only and not one
    // set in the meantime. No delay is given, so undo_record_expiry applies.
    parts_.runtime.spawn(expire_undo_task(
        parts_.undo, [self = self()] { self->update_briselbar(); }, created_at));
  }

  AiEditUndoDeps undo_deps() {
    // The callbacks own handles to what they use, so an undo under way can finish after the
    // controller has been destroyed. The clock and the pool are references and must last longer
    // than the undo.
    return AiEditUndoDeps{
        .slot = parts_.undo,
        .clock = runtime::system_clock(),
        .blocking_pool = parts_.runtime.blocking_pool(),
        .update_bar = [self = self()] { self->update_briselbar(); },
        .restore_clipboard = [self = self()] { return self->read_settings().restoreClipboard; },
        .revert =
            [self = self()](const std::string& unpolished,
                            const std::optional<std::string>& app_name, bool restore) {
              // This is called on the blocking pool by revert_off_thread, and self keeps io_ alive
              // until it returns.
              return text::revert_ai_edit_in_app(self->io_, unpolished, app_name, restore);
            },
        .revert_history =
            [app = parts_.state](const std::string& id, const std::string& text) {
              // The lookup and the rewriting of the entry take place in one callback on the store,
              // so no other access through with comes between them.
              return app->history.with([&](state::HistoryStore& store) {
                return state::revert_entry_text(store, id, text);
              });
            },
        .emit_history_updated =
            [self = self()](const state::HistoryEntry& entry) {
              state::emit_history_updated(self->windows_, entry);
            },
        .show_info_toast =
            [self = self()](std::string text) {
              self->show_toast(feedback::ToastKind::info, std::move(text), std::nullopt, {});
            },
        .log_line = [](const std::string& line) { support::log_line(line); }};
  }

  // The history cell is the application state's, which the stream's settings reader shares.
  replay::RetryDeps retry_deps() {
    return replay::RetryDeps{
        .history = parts_.state->history,
        .blocking_pool = parts_.runtime.blocking_pool(),
        .stream = stream_deps(),
        .run_pipeline =
            [self = self()](text::PipelineJob job) {
              return text::run_text_pipeline(self->pipeline_, std::move(job));
            },
        .copy_to_clipboard =
            [self = self()](const std::string& text) {
              // A failed copy is only logged. The callback returns nothing, so the retry does not
              // learn of it and carries on.
              if (auto copied = text::copy_to_clipboard(*self->parts_.clipboard, text); !copied) {
                support::log_line("retry: clipboard: " +
                                  state::clipboard_error_log(copied.error()));
              }
            },
        .emit_history_updated =
            [self = self()](const state::HistoryEntry& entry) {
              state::emit_history_updated(self->windows_, entry);
            }};
  }
  // The watch runs on the blocking pool: it waits and makes blocking accessibility calls.
  void start_learn_watcher(std::string text, std::uint64_t generation) override {
    if (learn_watches_) {
      learn_watches_->start(std::move(text), generation);
    }
  }

  // Ends the auto-learn watches at once, also one waiting between two looks at its field.
  void stop_learn_watches() {
    if (learn_watches_) {
      learn_watches_->stop();
    }
  }

  void log_line(std::string_view line) override { support::log_line(std::string(line)); }

 private:
  // This works only once a shared handle owns the object, as it does after make_shared_ref. The
  // constructor must not call it, nor anything that does.
  support::SharedRef<Services> self() { return support::SharedRef<Services>(shared_from_this()); }

  // The posted lambda is not mutable, so work must be callable as a const object. It is moved in
  // and runs later, so it must not refer to locals of the caller.
  template <class F>
  void on_main(F work) {
    parts_.shell.post_to_main([view = parts_.overlay, work = std::move(work)] { work(*view); });
  }

  // This stays the first member: those below refer to it, and since destruction runs in reverse
  // order it is the last to go.
  AppControllerParts parts_;
  shell::ShellBridge windows_;
  runtime::AsioScheduler scheduler_;
  platform::linux_x11::X11Keystrokes keystrokes_;
  text::TextIo io_;
  text::PipelineDeps pipeline_;
  // None without an accessibility bus seam: no watch runs then.
  std::shared_ptr<learn::Watches> learn_watches_;
};

// The state machine and the services it works with, made together and shared by the
// controller's task: the machine's references to the services hold while the task runs.
struct AppController::Machine {
  Machine(AppControllerParts parts, ControllerSender sender)
      : services(support::make_shared_ref<Services>(std::move(parts))),
        controller(ControllerDeps{.services = *services,
                                  .clock = runtime::system_clock(),
                                  .scheduler = services->scheduler(),
                                  .blocking_pool = services->runtime().blocking_pool(),
                                  .undo = services->undo()},
                   std::move(sender)) {}

  // It is declared ahead of the controller, which takes references to it, its scheduler and its
  // undo slot. So it is made first and destroyed last.
  support::SharedRef<Services> services;
  Controller controller;
};

// The sender is copied for the machine and then moved into wake_, so machine_ has to be
// initialised before wake_; the other way round the machine would be given a moved-from sender.
AppController::AppController(AppControllerParts parts, ControllerSender sender)
    : machine_(support::make_shared_ref<Machine>(std::move(parts), sender)),
      wake_(std::move(sender)),
      stopping_(support::make_shared_ref<std::atomic<bool>>(false)) {}

void AppController::undo_ai_edit() {
  // The undo is spawned directly and not sent through the controller's loop. Two quick calls make
  // two tasks, but only the one that takes the record from the slot does the work.
  machine_->services->runtime().spawn(controller::undo_ai_edit(machine_->services->undo_deps()));
}

namespace {

// Both parameters are taken by value, so they live in the coroutine's frame for as long as the
// retry lasts.
runtime::Task<shell::CommandResult> retry_answer(replay::RetryDeps deps, std::string id) {
  auto retrying = replay::retry_history_entry(std::move(deps), std::move(id));
  auto retried = co_await std::move(retrying);
  if (!retried) {
    // A failed retry becomes the command's error; a successful one is answered with the entry as
    // JSON.
    co_return shell::CommandResult(std::unexpected(std::move(retried.error())));
  }
  co_return shell::CommandResult(state::write_history_entry_json(*retried));
}

}  // namespace

runtime::Task<shell::CommandResult> AppController::retry_history_entry(std::string id) {
  // This method is not a coroutine: it collects the dependencies at once and returns the task of
  // retry_answer. That task does not refer to the AppController, which may be gone before the
  // retry ends.
  return retry_answer(machine_->services->retry_deps(), std::move(id));
}

// The loop shares the machine, whose controller keeps the loop's channel open: the loop ends
// only when told to, so the controller tells it as it goes.
AppController::~AppController() { stop(); }

void AppController::paste_last(std::string text, bool restore_clipboard) {
  // The closure owns the text and a handle to the services, so it needs nothing from the caller
  // once it is posted.
  runtime::asio::post(machine_->services->runtime().blocking_pool(),
                      [services = machine_->services, text = std::move(text), restore_clipboard] {
                        text::paste_last_task(services->io(), text, restore_clipboard);
                      });
}

void AppController::start(ControllerReceiver receiver) {
  // The handle points at the controller but shares ownership of the whole machine, so the services
  // the controller refers to stay alive while the loop runs. The loop shares stopping_ in the same
  // way and can still read it after this object is gone.
  machine_->services->runtime().spawn(
      controller_task(support::SharedRef<Controller>(machine_, machine_->controller),
                      std::move(receiver), stopping_));
}

// The destructor calls this as well, so it can run a second time after an explicit stop and must
// bear being repeated.
void AppController::stop() {
  // The flag has to be set before the message below goes out; a loop woken earlier could still
  // read false and go back to waiting.
  stopping_->store(true);
  // A running auto-learn watch ends now, not after its wait, so that it does not hold the
  // blocking pool, which the end of the program joins.
  (void)machine_->services->undo().next_learn_generation();
  // The generation is moved on first, so a watch that is woken here already finds its own number
  // out of date.
  machine_->services->stop_learn_watches();
  // Any message wakes the loop, which then ends without handling it.
  (void)send_controller_message(wake_, IdleTimer{std::numeric_limits<std::uint64_t>::max()});
}

}  // namespace brisel::controller
