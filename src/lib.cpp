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
#include "controller/temporary_shortcuts.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "platform/credential_store.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/secret_service_store.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "platform/linux/x11_key_tap.hpp"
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
#include "update/updater.hpp"

namespace brisel {

namespace {

constexpr int exit_build_failure = 101;
constexpr int exit_setup_failure = 1;
constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;

// What the setup step works with: the shell, the async runtime and the command context, and
// what it builds for the rest of the program's life.
struct AppHandle {
  shell::Shell& shell;
  runtime::Runtime& runtime;
  commands::CommandContext& commands;
  audio::OutputMute& output_mute;
  platform::Permissions& permissions;
  const shell::AppManifest& manifest;
  // This process holds the single-instance guard: no other instance writes the stores.
  bool sole_instance = false;

  std::unique_ptr<platform::CredentialStore> credentials{};
  std::unique_ptr<platform::linux_x11::X11Clipboard> clipboard{};
  std::shared_ptr<audio_host::AudioHost> audio_host{};
  std::unique_ptr<state::AppState> state{};
  std::unique_ptr<auth::AccountAccess> account{};
  std::unique_ptr<update::UpdateAccess> updates{};
  std::unique_ptr<shell::ShellBridge> windows{};
  std::unique_ptr<state::AppFeedbackState> feedback{};
  // The overlay's and the bar's timers run on the main loop, where their window work answers
  // inline.
  std::unique_ptr<shell::gtk::MainLoopScheduler> scheduler{};
  std::shared_ptr<feedback::Briselbar> bar{};
  std::shared_ptr<feedback::Overlay> overlay{};
  std::unique_ptr<commands::QueuedCancelShortcut> cancel_shortcut{};
  std::unique_ptr<backend::BackendAiService> ai{};
  // The application in front, for the dictations and the focused text field of auto-learn.
  std::unique_ptr<platform::linux_x11::X11FrontmostApp> frontmost{};
  std::unique_ptr<platform::Accessibility> accessibility{};
  std::unique_ptr<controller::AppController> controller{};
  // Last, so that they stop before what their callbacks reach goes away.
  std::unique_ptr<platform::linux_x11::X11KeyTap> key_tap{};
  std::unique_ptr<commands::MouseListener> mouse_listener{};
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
void prepare_overlay_window(AppHandle& app, const state::Settings& settings) {
  shell::Shell& shell = app.shell;
  if (!shell.has_window("overlay")) return;
  (void)shell.set_ignore_cursor_events("overlay", true);
  commands::size_overlay_window(app.commands, settings.overlay);
  shell.post_to_main(
      [&shell] { (void)shell.configure_panel("overlay", shell::PanelKind::overlay); });
}

// The floating bar and the overlay's logic; the bar window is made a panel, shown and followed.
void start_feedback(AppHandle& app) {
  shell::Shell& shell = app.shell;
  const bool bar_window = shell.has_window("briselbar");
  if (bar_window) {
    shell.post_to_main(
        [&shell] { (void)shell.configure_panel("briselbar", shell::PanelKind::bar); });
  }
  app.feedback = std::make_unique<state::AppFeedbackState>(*app.state);
  app.scheduler = std::make_unique<shell::gtk::MainLoopScheduler>();
  app.bar = feedback::Briselbar::create({.host = *app.windows,
                                         .app = *app.feedback,
                                         .scheduler = *app.scheduler,
                                         .clock = runtime::system_clock(),
                                         .hooks = app.controller->bar_hooks()});
  app.overlay = feedback::Overlay::create(
      {.host = *app.windows, .app = *app.feedback, .bar = *app.bar, .scheduler = *app.scheduler});
  app.commands.bar = app.bar.get();
  app.commands.overlay = app.overlay.get();
  if (bar_window) {
    app.bar->update_briselbar(false);
    app.bar->start_tracking();
  }
}

std::unique_ptr<auth::AccountAccess> make_account_access(AppHandle& app,
                                                         const state::AppPaths& paths) {
  return std::make_unique<auth::AccountAccess>(auth::AccountAccess{
      .auth = app.state->auth,
      .secrets_path = paths.secrets_path,
      .credentials = *app.credentials,
      .emit_account_changed = [windows =
                                   app.windows.get()] { state::emit_account_changed(*windows); },
      .client = backend::shared_client(),
      .api_base_url = backend::api_base_url(),
      .blocking_pool = app.runtime.blocking_pool(),
      .renewals = auth::RenewalGate::shared(),
      .clock = runtime::system_clock(),
      .token_read = app.state->token_read});
}

// The thread "brisel-hotkey": the hold key, its modifiers, other keys and Escape go to the
// controller; whether it listens is the hold-key-active flag, and the pages hear of each change.
void start_key_tap(AppHandle& app, const runtime::Sender<controller::ControllerMessage>& sender) {
  try {
    app.key_tap = std::make_unique<platform::linux_x11::X11KeyTap>(
        app.state->hold_key,
        platform::linux_x11::X11KeyTap::Listener{
            .on_key = commands::key_event_sender(sender),
            .on_active = [state = app.state.get(), windows = app.windows.get()](bool active) {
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
  app.mouse_listener = std::make_unique<commands::MouseListener>(
      app.state->mouse_button, sender,
      [](commands::MouseListener::Cell cell,
         platform::MouseTapLogic::PressSink on_press) -> std::unique_ptr<platform::MouseTap> {
        return std::make_unique<platform::linux_x11::X11MouseTap>(std::move(cell),
                                                                  std::move(on_press));
      });
  app.commands.hooks.start_mouse_listener = [listener = app.mouse_listener.get()] {
    listener->start_mouse_listener();
  };
}

// The start-up sequence, once, on the main thread inside the loop, with every window created and
// hidden. The steps run in this order; only a missing tray ends the start.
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
  app.credentials = std::make_unique<platform::linux_desktop::SecretServiceStore>();
  auto secrets = state::read_secrets_file(paths.secrets_path);
  const bool account_named = state::names_account(secrets);
  state::AuthState account;
  if (secrets) account.user = secrets->user;
  auto history = std::make_shared<state::HistoryStore>(state::start_history(
      paths.history_path, paths.audio_dir, settings.historyRetention, notices));

  // Permissions, read without asking, before any tap exists.
  const bool accessibility = app.permissions.accessibility_granted();
  const bool input_monitoring = app.permissions.input_monitoring_granted();

  // The application state, registered with the commands before anything else can use it.
  const bool ready = ready_to_dictate(account_named, accessibility, input_monitoring);
  app.state = std::make_unique<state::AppState>(paths, settings, std::move(account),
                                                std::move(history), std::move(notices));
  app.state->keep_settings_before_save = loaded_settings.keep_before_save;
  if (secrets) app.state->token_read->begin(account_named);
  app.account = make_account_access(app, paths);
  app.commands.state = app.state.get();
  app.commands.permissions = &app.permissions;
  app.commands.account = app.account.get();
  app.commands.clipboard = app.clipboard.get();
  app.commands.blocking_pool = &app.runtime.blocking_pool();
  app.commands.audio_host = app.audio_host;
  app.updates = std::make_unique<update::UpdateAccess>(
      commands::make_update_access(app.commands, app.manifest, app.runtime.blocking_pool()));
  commands::set_service_hooks(app.commands, *app.updates,
                              std::string(support::build_settings.web_base_url));

  // The dictation controller; its task starts once the overlay and the bar exist. Its cancel
  // shortcut is registered while a dictation streams.
  app.cancel_shortcut = std::make_unique<commands::QueuedCancelShortcut>(
      commands::CancelShortcutAccess{.shell = shell,
                                     .registry = commands::shortcut_registry(),
                                     .cancel_setting = [state = app.state.get()] {
                                       return state::read_settings(*state).cancelShortcut;
                                     }});
  app.ai = std::make_unique<backend::BackendAiService>(backend::shared_client());
  app.frontmost = std::make_unique<platform::linux_x11::X11FrontmostApp>();
  app.accessibility = std::make_unique<platform::linux_desktop::AtspiAccessibility>(
      platform::linux_desktop::AtspiAccessibility::Options{
          .frontmost_pid = [frontmost = app.frontmost.get()] {
            const auto window = frontmost->frontmost();
            return window ? window->pid : 0;
          }});
  app.controller = std::make_unique<controller::AppController>(controller::AppControllerParts{
      .shell = shell,
      .state = *app.state,
      .runtime = app.runtime,
      .account = *app.account,
      .output_mute = app.output_mute,
      .permissions = app.permissions,
      .shortcuts = *app.cancel_shortcut,
      .audio_host = app.audio_host,
      .sound_player = std::make_shared<audio_host::pulse::PulseSoundPlayer>(),
      .ai = *app.ai,
      .clipboard = *app.clipboard,
      .frontmost = *app.frontmost,
      .accessibility = app.accessibility.get()});
  app.commands.hooks.paste_last = [controller = app.controller.get()](std::string text,
                                                                      bool restore_clipboard) {
    controller->paste_last(std::move(text), restore_clipboard);
  };
  app.commands.hooks.undo_ai_edit = [controller = app.controller.get()] {
    controller->undo_ai_edit();
  };
  app.commands.hooks.retry_history_entry = [controller = app.controller.get()](std::string id) {
    return controller->retry_history_entry(std::move(id));
  };

  prepare_overlay_window(app, settings);

  // Global shortcuts from the settings; their errors are kept for the snapshot.
  commands::reregister_shortcuts(app.commands, settings);
  start_key_tap(app, sender);
  prepare_mouse_listener(app, sender);

  // The mouse listener runs only once a button is configured.
  if (settings.mouseButton != state::MouseButton::off && app.commands.hooks.start_mouse_listener) {
    app.commands.hooks.start_mouse_listener();
  }

  // Tray.
  if (auto created =
          shell.create_tray(shell::build_tray_menu_model(commands::tray_menu_inputs(*app.state)));
      !created) {
    return std::unexpected(created.error());
  }

  start_feedback(app);

  // The controller task takes the channel's receiving end and a sender of its own.
  app.controller->attach_feedback(app.overlay, app.bar);
  app.controller->start(sender, std::move(receiver));

  // Main window: shown while something is left to set up.
  if (!ready) {
    state::show_main_window(*app.windows);
  }

  // The update check: first 20 s from now, then every 6 h.
  app.runtime.spawn(update::update_loop(*app.updates));

  // The stored token; whatever needs it waits for this read.
  if (secrets) app.runtime.spawn(auth::load_stored_token(*app.account, std::move(*secrets)));

  // One account refresh: renews a token close to its expiry and fetches the user's summary.
  app.runtime.spawn(auth::startup_account_refresh(*app.account));
  return {};
}

// The end, in order, once the loop has ended. The output audio comes back first. Then nothing of
// the program runs any more: the main-loop timers are dropped, the runtime's workers and blocking
// pool stop, and transfers still running are cancelled while their executors exist. Then go the
// channel ends whose other end a suspended task waits on (a dictation's cancel signal in the
// controller, the waiters for the stored token's read): letting go of one hands the waiting task
// to the runtime, which must still exist then, stopped, so that it only queues the task. Last,
// the runtime's pending tasks are destroyed while everything else they refer to (the
// application state, the command context, the shell) still exists; the caller destroys those
// afterwards.
void end_in_order(AppHandle& app, std::unique_ptr<runtime::Runtime>& runtime) {
  app.key_tap.reset();
  app.mouse_listener.reset();
  if (app.controller) {
    app.controller->stop();
  }
  app.output_mute.restore_output_audio();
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
  audio::OutputMute output_mute(std::make_shared<audio_host::pulse::PulseOutputMixer>(),
                                audio::OutputMute::kMuteDelay, output_mute_record(sole_instance));
  output_mute.restore_left_over();
  // Destroyed by end_in_order, before the shell and everything its tasks refer to.
  auto runtime = std::make_unique<runtime::Runtime>();
  shell::CommandRegistry registry;
  shell::IpcDispatcher dispatcher(
      manifest->access, registry,
      [tasks = runtime.get()](runtime::Task<void> task) { tasks->spawn(std::move(task)); });
  shell::gtk::GtkShell shell(
      *manifest,
      [&dispatcher](shell::CommandCall call, shell::Responder responder) {
        dispatcher.dispatch(std::move(call), std::move(responder));
      },
      [&output_mute] { output_mute.restore_output_audio(); });
  running_shell = &shell;
  if (auto* acquired = std::get_if<shell::gtk::SingleInstance::Acquired>(&guard)) {
    shell.set_single_instance(std::move(*acquired));
  }
  shell.add_shell_commands(dispatcher);

  commands::CommandContext context{.shell = shell, .controller = controller_sender};
#ifdef BRISEL_TEST_PAGES
  context.hooks.run_page_script = [&shell](const std::string& label, std::string script) {
    shell.run_page_script(label, std::move(script));
  };
#endif
  commands::register_commands(registry, context);
  shell.set_tray_handler(
      [&context](const std::string& id) { commands::on_tray_menu_event(context, id); });
  // Every registered shortcut is looked up in the action table.
  shell.set_shortcut_handler([&context](std::uint32_t id, shell::ShortcutState state) {
    commands::on_global_shortcut(
        context, commands::shortcut_registry(),
        [&context] { commands::paste_last_transcript(context); }, id, state);
  });

  platform::linux_x11::X11Permissions permissions;
  AppHandle app{.shell = shell,
                .runtime = *runtime,
                .commands = context,
                .output_mute = output_mute,
                .permissions = permissions,
                .manifest = *manifest,
                .sole_instance = sole_instance};
  // The program's one clipboard: the pages' copies, the dictations' pastes and the captures of
  // the selection take turns on it.
  app.clipboard = std::make_unique<platform::linux_x11::X11Clipboard>();
  // The exec of an update restart skips the clipboard's destructor, which hands a clipboard we
  // still hold (the user's copy put back after a paste, the last dictation's text, or a copy from
  // the history) to the clipboard manager.
  shell.set_before_restart([&app] {
    if (auto handed = app.clipboard->hand_to_manager(); !handed) {
      support::log_line("clipboard not handed to the clipboard manager: " + handed.error());
    }
  });
  app.audio_host = std::make_shared<audio_host::pulse::PulseAudioHost>();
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
