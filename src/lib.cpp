#include "lib.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/output_mute.hpp"
#include "audio_host/pulse/pulse_audio_host.hpp"
#include "audio_host/pulse/pulse_output_mixer.hpp"
#include "audio_host/pulse/pulse_sound_player.hpp"
#include "auth/account_access.hpp"
#include "auth/refresh.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/ai_service.hpp"
#include "backend/client.hpp"
#include "commands/cancel_shortcut.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "commands/service_hooks.hpp"
#include "commands/settings_commands.hpp"
#include "commands/shortcut_handler.hpp"
#include "commands/shortcut_registry.hpp"
#include "commands/shortcut_setup.hpp"
#include "commands/tray_handler.hpp"
#include "commands/tray_menu.hpp"
#include "commands/ui_language.hpp"
#include "controller/app_controller.hpp"
#include "controller/bar_hooks.hpp"
#include "controller/temporary_shortcuts.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "platform/credential_store.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/secret_service_store.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "platform/linux/x11_key_tap.hpp"
#include "platform/linux/x11_keystrokes.hpp"
#include "platform/linux/x11_mouse_tap.hpp"
#include "platform/linux/x11_permissions.hpp"
#include "platform/permissions.hpp"
#include "runtime/executor.hpp"
#include "shell/app_windows.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_loop_scheduler.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/web_engine.hpp"
#include "shell/manifest.hpp"
#include "shell/state_bridge.hpp"
#include "shell/tray_menu.hpp"
#include "state/account_store.hpp"
#include "state/app_events.hpp"
#include "state/app_paths.hpp"
#include "state/app_state.hpp"
#include "state/feedback_state.hpp"
#include "state/history.hpp"
#include "state/history_operations.hpp"
#include "state/i18n.hpp"
#include "state/settings_store.hpp"
#include "state/store_file.hpp"
#include "state/store_notices.hpp"
#include "support/build_settings.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/shared_ref.hpp"
#include "update/updater.hpp"

namespace brisel {

namespace {

constexpr int exit_build_failure = 101;
constexpr int exit_setup_failure = 1;
constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;

// What the setup step works with: the shell, the async runtime, the command registry, and what
// it builds for the rest of the program's life. The parts that tasks and commands use are shared
// with them; AppHandle keeps them until the end, and holds the ones the end stops in order.
struct AppHandle {
  shell::gtk::GtkShell& shell;
  runtime::Runtime& runtime;
  shell::CommandRegistry& registry;
  support::SharedRef<audio::OutputMute> output_mute;
  support::SharedRef<platform::Permissions> permissions;
  support::SharedRef<platform::linux_x11::X11Clipboard> clipboard;
  support::SharedRef<audio_host::AudioHost> audio_host;
  const shell::AppManifest& manifest;
  // This process holds the single-instance guard: no other instance writes the stores.
  bool sole_instance = false;

  std::shared_ptr<platform::CredentialStore> credentials{};
  std::shared_ptr<state::AppState> state{};
  std::shared_ptr<const update::UpdateAccess> updates{};
  // The window host of the overlay and the bar, and the state they read.
  std::unique_ptr<shell::ShellBridge> windows{};
  std::unique_ptr<state::AppFeedbackState> feedback{};
  // The overlay's and the bar's timers run on the main loop, where their window work answers
  // inline.
  std::unique_ptr<shell::gtk::MainLoopScheduler> scheduler{};
  std::shared_ptr<feedback::Briselbar> bar{};
  // The controller and the mouse listener go at the end, while the commands' hooks that reach
  // them stay: the hooks hold them weakly.
  std::shared_ptr<controller::AppController> controller{};
  // Last, so that they stop before what their callbacks reach goes away.
  std::unique_ptr<platform::linux_x11::X11KeyTap> key_tap{};
  std::shared_ptr<commands::MouseListener> mouse_listener{};
};

struct ManifestJob {
  std::optional<shell::AppManifest> manifest;
  bool failed = false;
};

void* build_manifest(void* data) {
  auto* job = static_cast<ManifestJob*>(data);
  try {
    job->manifest.emplace(shell::build_app_manifest(shell::PageAssets::embedded()));
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// Builds the manifest on a thread with an 8 MiB stack and waits for it.
std::expected<shell::AppManifest, int> build_manifest_on_big_stack() {
  ManifestJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, manifest_stack_size);
  pthread_t thread{};
  const int started = pthread_create(&thread, &attributes, &build_manifest, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return std::unexpected(exit_build_failure);
  }
  pthread_join(thread, nullptr);
  if (job.failed || !job.manifest) {
    std::cerr << "failed to create the application context\n";
    return std::unexpected(exit_build_failure);
  }
  return std::move(*job.manifest);
}

// The first translated text (the tray's labels, in the setup step) parses every locale table,
// some tens of milliseconds on the main thread before any window is shown. A thread of its own
// asks for one text at start instead, while the display, the web engine and the windows are set
// up; the tables are parsed once, and a caller that comes while they are being parsed waits.
std::jthread parse_locale_tables_meanwhile() {
  return std::jthread([] { (void)state::t(""); });
}

// Where a mute is recorded until its restore, for the next start after a crash: the user's state
// folder, which outlives the session as a mute that the sound server keeps in its own store does
// (a logout empties the runtime folder). Where the record cannot be written, nothing is muted,
// since nothing could undo it after a crash. None without a home folder: mutes are then undone
// only by this run.
std::optional<std::filesystem::path> output_mute_record_path() {
  const auto folder = state::state_folder();
  if (!folder) {
    support::log_line("output audio: no state folder: " + folder.error());
    return std::nullopt;
  }
  if (const auto made = support::create_private_directories(*folder); !made) {
    support::log_line("output audio: cannot make " + folder->string() + ": " +
                      made.error().message());
  }
  return *folder / "output-mute";
}

// Keys of a paste or copy chord that an earlier run was killed in the middle of stay held down,
// the letter repeating into the focused window: they are let go of before anything else runs.
void let_go_of_chord_keys_left_held() {
  const auto released = platform::linux_x11::release_chord_keys_left_held();
  if (!released) {
    support::log_line("synthetic keys: cannot tell which are held: " + released.error());
    return;
  }
  std::string names;
  for (const auto& name : *released) names += " " + name;
  if (!names.empty()) {
    support::log_line("synthetic keys: let go of" + names + ", left held by an earlier run");
  }
}

// Where versions before the state folder kept the record: the runtime folder.
std::filesystem::path earlier_output_mute_record_path() {
  return std::filesystem::path(g_get_user_runtime_dir()) / "com.parlwise.brisel.output-mute";
}

// The record of this instance's mutes, with one that an earlier version left taken over; none
// unless this instance holds the single-instance guard, since without it a record could be
// another instance's.
std::optional<std::filesystem::path> output_mute_record(bool sole_instance) {
  if (!sole_instance) {
    return std::nullopt;
  }
  auto path = output_mute_record_path();
  if (path) {
    audio::OutputRecordFile(*path).take_over(earlier_output_mute_record_path());
  }
  return path;
}

// Whether everything the user must set up is in place, so that start-up can leave the main
// window hidden: a stored sign-in (as far as secrets.json tells) and the two input grants, read
// before any tap starts.
bool ready_to_dictate(bool account_named, bool accessibility, bool input_monitoring) {
  return account_named && accessibility && input_monitoring;
}

// The overlay: click-through, sized from the settings, then made a panel once the loop runs.
void prepare_overlay_window(AppHandle& app, commands::CommandContext& commands,
                            const state::Settings& settings) {
  shell::Shell& shell = app.shell;
  if (!shell.has_window("overlay")) return;
  (void)shell.set_ignore_cursor_events("overlay", true);
  commands::size_overlay_window(commands, settings.overlay);
  shell.post_to_main(
      [&shell] { (void)shell.configure_panel("overlay", shell::PanelKind::overlay); });
}

// The floating bar and the overlay's logic, made before the controller and the commands that
// use them. Their windows start working in start_feedback.
struct Feedback {
  support::SharedRef<feedback::Briselbar> bar;
  support::SharedRef<feedback::Overlay> overlay;
};

Feedback make_feedback(AppHandle& app, feedback::BarHooks hooks) {
  app.feedback = std::make_unique<state::AppFeedbackState>(*app.state);
  app.scheduler = std::make_unique<shell::gtk::MainLoopScheduler>();
  const support::SharedRef bar(feedback::Briselbar::create({.host = *app.windows,
                                                            .app = *app.feedback,
                                                            .scheduler = *app.scheduler,
                                                            .clock = runtime::system_clock(),
                                                            .hooks = std::move(hooks)}));
  const support::SharedRef overlay(feedback::Overlay::create(
      {.host = *app.windows, .app = *app.feedback, .bar = *bar, .scheduler = *app.scheduler}));
  app.bar = bar.shared();
  return {bar, overlay};
}

// The bar window is made a panel, shown and followed.
void start_feedback(AppHandle& app) {
  shell::Shell& shell = app.shell;
  if (!shell.has_window("briselbar")) return;
  shell.post_to_main([&shell] { (void)shell.configure_panel("briselbar", shell::PanelKind::bar); });
  app.bar->update_briselbar(false);
  app.bar->start_tracking();
}

support::SharedRef<const auth::AccountAccess> make_account_access(
    AppHandle& app, const support::SharedRef<state::AppState>& state,
    const state::AppPaths& paths) {
  return support::make_shared_ref<const auth::AccountAccess>(
      auth::AccountAccess{.auth = {state, state->auth},
                          .secrets_path = paths.secrets_path,
                          .credentials = support::SharedRef(app.credentials),
                          .emit_account_changed =
                              [&shell = app.shell] {
                                shell::ShellBridge windows(shell);
                                state::emit_account_changed(windows);
                              },
                          .client = backend::shared_client(),
                          .api_base_url = backend::api_base_url(),
                          .blocking_pool = app.runtime.blocking_pool(),
                          .renewals = auth::RenewalGate::shared(),
                          .clock = runtime::system_clock(),
                          .token_read = state->token_read});
}

// The thread "brisel-hotkey": the hold key, its modifiers, other keys and Escape go to the
// controller; whether it listens is the hold-key-active flag, and the pages hear of each change.
void start_key_tap(AppHandle& app, const runtime::Sender<controller::ControllerMessage>& sender) {
  try {
    app.key_tap = std::make_unique<platform::linux_x11::X11KeyTap>(
        app.state->hold_key,
        platform::linux_x11::X11KeyTap::Listener{
            .on_key = commands::key_event_sender(sender),
            .on_active = [state = app.state, windows = app.windows.get()](bool active) {
              if (state->hold_key_active.exchange(active) != active) {
                state::emit_account_changed(*windows);
              }
            }});
  } catch (const std::exception& error) {
    support::log_line(std::string("key tap: cannot start: ") + error.what());
  }
}

// The mouse tap starts the first time a button is configured, at start-up or from the settings.
void prepare_mouse_listener(AppHandle& app,
                            const runtime::Sender<controller::ControllerMessage>& sender) {
  app.mouse_listener = std::make_shared<commands::MouseListener>(
      app.state->mouse_button, sender,
      [](commands::MouseListener::Cell cell,
         platform::MouseTapLogic::PressSink on_press) -> std::unique_ptr<platform::MouseTap> {
        return std::make_unique<platform::linux_x11::X11MouseTap>(std::move(cell),
                                                                  std::move(on_press));
      });
}

runtime::Task<shell::CommandResult> closing_answer() {
  co_return shell::CommandResult(std::unexpected(std::string("the program is closing")));
}

// What the commands ask of other modules: the controller's operations and the mouse listener,
// reached while they exist (the end stops them before the commands go), the sign-in and the
// update download.
commands::CommandHooks command_hooks(
    AppHandle& app, const support::SharedRef<const auth::AccountAccess>& account,
    const support::SharedRef<const update::UpdateAccess>& updates) {
  commands::CommandHooks hooks;
  commands::set_service_hooks(hooks, app.shell, account, updates,
                              std::string(support::build_settings.web_base_url));
  const std::weak_ptr<controller::AppController> controller = app.controller;
  hooks.paste_last = [controller](std::string text, bool restore_clipboard) {
    if (const auto alive = controller.lock()) alive->paste_last(std::move(text), restore_clipboard);
  };
  hooks.undo_ai_edit = [controller] {
    if (const auto alive = controller.lock()) alive->undo_ai_edit();
  };
  hooks.retry_history_entry = [controller](std::string id) -> runtime::Task<shell::CommandResult> {
    if (const auto alive = controller.lock()) return alive->retry_history_entry(std::move(id));
    return closing_answer();
  };
  hooks.start_mouse_listener = [listener = std::weak_ptr(app.mouse_listener)] {
    if (const auto alive = listener.lock()) alive->start_mouse_listener();
  };
#ifdef BRISEL_TEST_PAGES
  hooks.run_page_script = [&shell = app.shell](const std::string& label, std::string script) {
    shell.run_page_script(label, std::move(script));
  };
#endif
  return hooks;
}

// The commands' context, whole, and the commands, the tray's menu and the global shortcuts
// that use it.
void register_commands(AppHandle& app, commands::CommandContext context) {
  const auto commands = support::make_shared_ref<commands::CommandContext>(std::move(context));
  commands::register_commands(app.registry, commands);
  app.shell.set_tray_handler(
      [commands](const std::string& id) { commands::on_tray_menu_event(*commands, id); });
  // Every registered shortcut is looked up in the action table.
  app.shell.set_shortcut_handler([commands](std::uint32_t id, shell::ShortcutState state) {
    commands::on_global_shortcut(
        commands->shell, commands->controller, commands::shortcut_registry(),
        [&commands] { commands::paste_last_transcript(*commands); }, id, state);
  });
}

// The start-up sequence, once, on the main thread inside the loop, with every window created and
// hidden. The steps run in this order; only a missing tray ends the start. Each part is made
// after what it uses, and handed over whole.
std::expected<void, std::string> setup_app(
    AppHandle& app, runtime::Sender<controller::ControllerMessage> sender,
    runtime::Receiver<controller::ControllerMessage> receiver) {
  shell::Shell& shell = app.shell;
  app.windows = std::make_unique<shell::ShellBridge>(shell);

  // Folders, paths and settings: the defaults where the file is missing or cannot be read at
  // all (it is moved aside), a member's default where only that member cannot be read; nothing
  // is written back.
  const auto folder = state::application_folder();
  if (!folder) return std::unexpected(folder.error());
  (void)state::prepare_application_folder(*folder);
  const auto paths = state::app_paths_in(*folder);
  // Saves cut short by a crash leave their temporary files; the stores themselves are whole.
  if (app.sole_instance) {
    const std::filesystem::path stores[] = {paths.settings_path, paths.secrets_path,
                                            paths.history_path, paths.scratchpad_path};
    state::remove_store_temporaries(stores);
  }
  const state::SettingsAtStart loaded_settings = state::load_settings_at_start(paths.settings_path);
  const state::Settings& settings = loaded_settings.record;

  // UI language: every text shown from here on (notices, window titles, tray labels, errors) is
  // in it.
  state::set_current_ui_language(commands::resolve_ui_language(settings.uiLanguage));
  commands::title_windows(shell);

  // What the stores find (a file that could not be read, saves that fail) is told in a window,
  // worded as it opens, in the UI language of that moment; the log has it in English.
  auto notices = std::make_shared<state::StoreNotices>([&shell](const state::StoreNotice& notice) {
    shell.show_notice(state::store_notice_text(notice));
  });
  if (auto notice = state::settings_start_notice(loaded_settings, paths.settings_path)) {
    notices->tell(*notice);
  }

  // Account and history: signed out and empty where unreadable; the history is pruned and
  // saved only when its retention dropped something or it keeps recordings. The account's
  // token comes from the credential store later, off this thread, since a locked keyring asks
  // the user to unlock it first; until then the user counts as signed in when secrets.json
  // names an account.
  app.credentials = std::make_shared<platform::linux_desktop::SecretServiceStore>();
  auto secrets = state::read_secrets_file(paths.secrets_path);
  const bool account_named = state::names_account(secrets);
  state::AuthState account;
  if (secrets) account.user = secrets->user;
  auto history = std::make_shared<state::HistoryStore>(state::start_history(
      paths.history_path, paths.audio_dir, settings.historyRetention, notices));

  // Permissions, read without asking, before any tap exists.
  const bool accessibility = app.permissions->accessibility_granted();
  const bool input_monitoring = app.permissions->input_monitoring_granted();

  // The application state, and what works on it: the account, the update check.
  const bool ready = ready_to_dictate(account_named, accessibility, input_monitoring);
  const auto state = support::make_shared_ref<state::AppState>(
      paths, settings, std::move(account), std::move(history), std::move(notices));
  state->keep_settings_before_save = loaded_settings.keep_before_save;
  app.state = state.shared();
  if (secrets) state->token_read->begin(account_named);
  const auto account_access = make_account_access(app, state, paths);
  const auto updates = support::make_shared_ref<const update::UpdateAccess>(
      commands::make_update_access(shell, state, app.manifest, app.runtime.blocking_pool()));
  app.updates = updates.shared();

  // The dictation controller's parts; its cancel shortcut is registered while a dictation
  // streams. The application in front serves the dictations, the bar and the focused text field
  // of auto-learn.
  const auto cancel_shortcut =
      support::make_shared_ref<commands::QueuedCancelShortcut>(commands::CancelShortcutAccess{
          .shell = shell, .registry = commands::shortcut_registry(), .cancel_setting = [state] {
            return state::read_settings(*state).cancelShortcut;
          }});
  const auto frontmost = support::make_shared_ref<platform::linux_x11::X11FrontmostApp>();
  const auto reader = std::make_shared<platform::linux_desktop::AtspiAccessibility>(
      platform::linux_desktop::AtspiAccessibility::Options{.frontmost_pid = [frontmost] {
        const auto window = frontmost->frontmost();
        return window ? window->pid : 0;
      }});

  // The floating bar and the overlay, then the controller that shows dictations on them. The
  // bar offers the undo of the controller's last AI edit, which both share.
  const auto undo = support::make_shared_ref<controller::UndoSlot>();
  const Feedback views = make_feedback(
      app, controller::make_bar_hooks({.undo = undo,
                                       .frontmost = frontmost,
                                       .permissions = app.permissions,
                                       .blocking_pool = app.runtime.blocking_pool()}));
  app.controller = std::make_shared<controller::AppController>(
      controller::AppControllerParts{
          .shell = shell,
          .runtime = app.runtime,
          .state = state,
          .account = account_access,
          .output_mute = app.output_mute,
          .permissions = app.permissions,
          .shortcuts = cancel_shortcut,
          .audio_host = app.audio_host,
          .sound_player = support::make_shared_ref<audio_host::pulse::PulseSoundPlayer>(),
          .ai = support::make_shared_ref<backend::BackendAiService>(backend::shared_client()),
          .clipboard = app.clipboard,
          .frontmost = frontmost,
          .accessibility = reader,
          .undo = undo,
          .overlay = views.overlay,
          .bar = views.bar},
      sender);
  prepare_mouse_listener(app, sender);

  // The commands, whole: from here on the pages, the tray and the shortcuts reach everything.
  commands::CommandContext context{.shell = shell,
                                   .controller = sender,
                                   .state = state,
                                   .permissions = app.permissions,
                                   .clipboard = app.clipboard,
                                   .blocking_pool = app.runtime.blocking_pool(),
                                   .audio_host = app.audio_host,
                                   .bar = views.bar,
                                   .overlay = views.overlay,
                                   .account = account_access,
                                   .hooks = command_hooks(app, account_access, updates)};

  prepare_overlay_window(app, context, settings);

  // Global shortcuts from the settings; their errors are kept for the snapshot.
  commands::reregister_shortcuts(context, settings);
  start_key_tap(app, sender);

  // The mouse listener runs only once a button is configured.
  if (settings.mouseButton != state::MouseButton::off) {
    app.mouse_listener->start_mouse_listener();
  }
  register_commands(app, std::move(context));

  // Tray.
  if (auto created =
          shell.create_tray(shell::build_tray_menu_model(commands::tray_menu_inputs(*state)));
      !created) {
    return std::unexpected(created.error());
  }

  start_feedback(app);

  // The controller task takes the channel's receiving end.
  app.controller->start(std::move(receiver));

  // Main window: shown while something is left to set up.
  if (!ready) {
    state::show_main_window(*app.windows);
  }

  // The update check: first 20 s from now, then every 6 h.
  app.runtime.spawn(update::update_loop(updates));

  // The stored token; whatever needs it waits for this read.
  if (secrets) app.runtime.spawn(auth::load_stored_token(account_access, std::move(*secrets)));

  // One account refresh: renews a token close to its expiry and fetches the user's summary.
  app.runtime.spawn(auth::startup_account_refresh(account_access));
  return {};
}

// The end, in order, once the loop has ended. The output audio comes back first. Then nothing of
// the program runs any more: the main-loop timers are dropped, the runtime's workers and blocking
// pool stop, and transfers still running are cancelled while their executors exist. Then go the
// channel ends whose other end a suspended task waits on (a dictation's cancel signal in the
// controller, the waiters for the stored token's read): letting go of one hands the waiting task
// to the runtime, which must still exist then, stopped, so that it only queues the task. Last,
// the runtime's pending tasks are destroyed with what they alone still share; the main loop's
// objects they reach (the shell, the windows' host) go after them, with the caller's scope.
void end_in_order(AppHandle& app, std::unique_ptr<runtime::Runtime>& runtime) {
  app.key_tap.reset();
  app.mouse_listener.reset();
  if (app.controller) {
    app.controller->stop();
  }
  app.output_mute->restore_output_audio();
  if (app.scheduler) {
    app.scheduler->stop();
  }
  // Nothing left on the blocking pool waits for the user or the network: a keyring prompt is
  // dismissed (its change is not saved) and an update download is dropped.
  if (app.credentials) {
    app.credentials->cancel_all();
  }
  if (app.updates) {
    app.updates->stop_fetches();
  }
  runtime->shutdown();
  backend::shared_client().cancel_all();
  app.controller.reset();
  if (app.state) {
    app.state->token_read->end();
  }
  runtime.reset();
  // Nothing records a dictation any more. History entries that a failing save left in memory
  // (a full disk) get one more try: the user may have made room since.
  if (app.state) {
    app.state->history.with(
        [](state::HistoryStore& store) { state::save_history_left_unsaved(store); });
  }
}

}  // namespace

int run_app() {
  // The web engine's drawing settings go into the environment while no other thread runs.
  shell::gtk::prepare_web_engine();
  // The controller channel exists before anything else.
  auto channel = runtime::make_channel<controller::ControllerMessage>();
  auto& controller_sender = channel.first;
  auto& controller_receiver = channel.second;
  const std::jthread locale_tables = parse_locale_tables_meanwhile();

  auto manifest = build_manifest_on_big_stack();
  if (!manifest) return manifest.error();

  // X11 always: the shortcuts, panels and taps are X11's; a Wayland session runs us on XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while building Parlwise Brisel: cannot open the display\n";
    return exit_build_failure;
  }

  // The single-instance guard comes first: a second launch only brings "main" forward. Its
  // callback runs on the main loop, which only runs once the shell exists.
  shell::gtk::GtkShell* running_shell = nullptr;
  auto guard = shell::gtk::SingleInstance::acquire(
      shell::gtk::SingleInstance::default_socket_path(), [&running_shell] {
        if (running_shell != nullptr) {
          shell::ShellBridge windows(*running_shell);
          state::single_instance_callback(windows, {}, {});
        }
      });
  if (std::holds_alternative<shell::gtk::SingleInstance::AnotherInstanceRuns>(guard)) {
    return 0;
  }
  if (const auto* failed = std::get_if<shell::gtk::SingleInstance::Failed>(&guard)) {
    support::log_line("single-instance guard: " + failed->message);
  }

  // Only the instance that holds the guard keeps a record of its mutes and undoes what an
  // earlier run left muted, whatever happened in between (a crash, a logout, a power cut).
  const bool sole_instance = std::holds_alternative<shell::gtk::SingleInstance::Acquired>(guard);
  const auto output_mute = support::make_shared_ref<audio::OutputMute>(
      std::make_shared<audio_host::pulse::PulseOutputMixer>(), audio::OutputMute::kMuteDelay,
      output_mute_record(sole_instance));
  output_mute->restore_left_over();
  if (sole_instance) {
    let_go_of_chord_keys_left_held();
  }
  // Destroyed by end_in_order, before the shell: the runtime's tasks reach the shell.
  auto runtime = std::make_unique<runtime::Runtime>();
  // The commands are registered by the setup step, with everything they use.
  shell::CommandRegistry registry;
  shell::IpcDispatcher dispatcher(
      manifest->access, registry,
      [tasks = runtime.get()](runtime::Task<void> task) { tasks->spawn(std::move(task)); });
  shell::gtk::GtkShell shell(
      *manifest,
      [&dispatcher](shell::CommandCall call, shell::Responder responder) {
        dispatcher.dispatch(std::move(call), std::move(responder));
      },
      [output_mute] { output_mute->restore_output_audio(); });
  running_shell = &shell;
  if (auto* acquired = std::get_if<shell::gtk::SingleInstance::Acquired>(&guard)) {
    shell.set_single_instance(std::move(*acquired));
  }
  shell.add_shell_commands(dispatcher);

  AppHandle app{.shell = shell,
                .runtime = *runtime,
                .registry = registry,
                .output_mute = output_mute,
                .permissions = support::make_shared_ref<platform::linux_x11::X11Permissions>(),
                // The program's one clipboard: the pages' copies, the dictations' pastes and the
                // captures of the selection take turns on it.
                .clipboard = support::make_shared_ref<platform::linux_x11::X11Clipboard>(),
                .audio_host = support::make_shared_ref<audio_host::pulse::PulseAudioHost>(),
                .manifest = *manifest,
                .sole_instance = sole_instance};
  // The exec of an update restart skips the clipboard's destructor, which hands a clipboard we
  // still hold (the user's copy put back after a paste, the last dictation's text, or a copy from
  // the history) to the clipboard manager.
  shell.set_before_restart([&app] {
    if (auto handed = app.clipboard->hand_to_manager(); !handed) {
      support::log_line("clipboard not handed to the clipboard manager: " + handed.error());
    }
  });
  // Set up from inside the loop, as its first work: a failed start ends the loop, and with it
  // the process, with its own exit status.
  shell.post_to_main([&] {
    auto result = setup_app(app, controller_sender, std::move(controller_receiver));
    if (!result) {
      std::cerr << "Failed to setup app: " << result.error() << "\n";
      shell.exit(exit_setup_failure);
    }
  });

  const int code = shell.run();
  end_in_order(app, runtime);
  return code;
}

}  // namespace brisel
