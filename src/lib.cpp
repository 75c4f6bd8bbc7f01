#include "lib.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "commands/dispatcher.hpp"
#include "commands/tray_handler.hpp"
#include "commands/ui_language.hpp"
#include "shell/app_windows.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/manifest.hpp"
#include "shell/tray_menu.hpp"
#include "state/i18n.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/log.hpp"

namespace brisel {

namespace {

constexpr int exit_build_failure = 101;
constexpr int exit_setup_failure = 1;
constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;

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

// The audio area's restore_output_audio goes here: it gives back an output that a dictation
// muted. Nothing mutes the output yet.
void restore_output_audio() {}

// $XDG_DATA_HOME/com.parlwise.brisel, else ~/.local/share/com.parlwise.brisel.
std::expected<std::filesystem::path, std::string> application_folder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / "com.parlwise.brisel";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "com.parlwise.brisel";
  }
  return std::unexpected(std::string("no home folder"));
}

}  // namespace

std::expected<void, std::string> setup_app(
    AppHandle& app, runtime::Sender<controller::ControllerMessage> sender,
    runtime::Receiver<controller::ControllerMessage> receiver) {
  shell::Shell& shell = app.shell;
  (void)sender;  // becomes AppState's controller sender

  // Folders: one private application folder holds the five files.
  auto folder = application_folder();
  if (!folder) return std::unexpected(folder.error());
  (void)support::create_private_directories(*folder);

  // Settings, account and history: the stores' loaders replace these defaults.
  const state::Settings settings = state::default_settings();

  // UI language: every text made from here on (tray labels, errors) is in it.
  state::set_current_ui_language(commands::resolve_ui_language(settings.uiLanguage));

  // The controller task takes the receiving end when it lands; until then it is held.
  app.controller_receiver.emplace(std::move(receiver));

  // Overlay: click-through, sized from the settings, then made a panel.
  if (shell.has_window("overlay")) {
    (void)shell.set_ignore_cursor_events("overlay", true);
    const auto size = shell::overlay_logical_size(
        settings.overlay.textSize, settings.overlay.maxLines, settings.overlay.showLiveText);
    (void)shell.set_logical_size("overlay", size.width, size.height);
    shell.post_to_main(
        [&shell] { (void)shell.configure_panel("overlay", shell::PanelKind::overlay); });
  }

  // Tray.
  shell::TrayMenuInputs inputs{settings.languageHints, settings.activeLanguage,
                               settings.translateTo, std::nullopt};
  if (auto created = shell.create_tray(shell::build_tray_menu_model(inputs)); !created) {
    return std::unexpected(created.error());
  }

  // Floating bar: made a panel; it is shown by the bar's own updates.
  if (shell.has_window("briselbar")) {
    shell.post_to_main(
        [&shell] { (void)shell.configure_panel("briselbar", shell::PanelKind::bar); });
  }

  // Main window: shown while something is left to set up. Without a stored sign-in that is
  // always the case.
  const bool ready = false;
  if (!ready) shell::show_main_window(shell);
  return {};
}

int run_app() {
  // The controller channel exists before anything else.
  auto channel = runtime::make_channel<controller::ControllerMessage>();
  auto& controller_sender = channel.first;
  auto& controller_receiver = channel.second;

  auto manifest = build_manifest_on_big_stack();
  if (!manifest) return manifest.error();

  // X11 always: the shortcuts, panels and taps are X11's; a Wayland session runs us on XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while building Parlwise Brisel: cannot open the display\n";
    return exit_build_failure;
  }

  // The single-instance guard comes first: a second launch only brings "main" forward.
  shell::gtk::GtkShell* running_shell = nullptr;
  auto guard = shell::gtk::SingleInstance::acquire(
      shell::gtk::SingleInstance::default_socket_path(), [&running_shell] {
        if (running_shell != nullptr) shell::show_main_window(*running_shell);
      });
  if (std::holds_alternative<shell::gtk::SingleInstance::AnotherInstanceRuns>(guard)) {
    return 0;
  }
  if (const auto* failed = std::get_if<shell::gtk::SingleInstance::Failed>(&guard)) {
    support::log_line("single-instance guard: " + failed->message);
  }

  runtime::Runtime runtime;
  shell::CommandRegistry registry;
  shell::IpcDispatcher dispatcher(manifest->access, registry, [&runtime](runtime::Task<void> task) {
    runtime.spawn(std::move(task));
  });
  shell::gtk::GtkShell shell(*manifest,
                             [&dispatcher](shell::CommandCall call, shell::Responder responder) {
                               dispatcher.dispatch(std::move(call), std::move(responder));
                             });
  running_shell = &shell;
  if (auto* acquired = std::get_if<shell::gtk::SingleInstance::Acquired>(&guard)) {
    shell.set_single_instance(std::move(*acquired));
  }
  shell.add_shell_commands(dispatcher);

  commands::CommandContext context{shell, controller_sender};
  commands::register_commands(registry, context);
  shell.set_tray_handler(
      [&context](const std::string& id) { commands::on_tray_menu_event(context, id); });
  // The shortcut handler dispatches through the shortcut action table, which comes with the
  // controller; until then registered shortcuts reach nothing.
  shell.set_shortcut_handler([](std::uint32_t, shell::ShortcutState) {});

  AppHandle app{shell, runtime, context, std::nullopt};
  shell.post_to_main([&] {
    auto result = setup_app(app, controller_sender, std::move(controller_receiver));
    if (!result) {
      std::cerr << "Failed to setup app: " << result.error() << "\n";
      shell.exit(exit_setup_failure);
    }
  });

  const int code = shell.run();
  restore_output_audio();
  runtime.shutdown();
  return code;
}

}  // namespace brisel
