#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/autostart.hpp"
#include "shell/gtk/display_loss.hpp"
#include "shell/gtk/exit_signals.hpp"
#include "shell/gtk/main_queue.hpp"
#include "shell/gtk/page_protocol.hpp"
#include "shell/ipc.hpp"
#include "shell/manifest.hpp"
#include "shell/shell.hpp"
#include "shell/update_install.hpp"
#include "shell/window_shape.hpp"

namespace brisel::shell::gtk {

class GlobalShortcuts;
class PointerMotionWatch;
class SingleInstance;
class DesktopTray;
class CompositorWatch;

// The shell on GTK 3 and WebKitGTK: one window with one webview per window of the manifest,
// pages served from the embedded assets through the "brisel" scheme, page calls carried by a
// script-message handler, and the tray, shortcuts and guard of the program. Its loop ends
// through exit(), and on its own on SIGTERM, SIGINT and SIGHUP; a lost X connection ends the
// process after the last words.
class GtkShell final : public Shell {
 public:
  using ShortcutHandler = std::function<void(std::uint32_t, ShortcutState)>;
  using TrayHandler = std::function<void(const std::string& id)>;
  using LastWords = std::function<void()>;

  // Creates every window of the manifest, hidden. Call after gtk_init on the main thread.
  // `last_words` runs, from any thread, before the process is replaced by the update restart or
  // ended by a lost X connection, the two ways out that skip the end of run(); it must be quick
  // and must not touch the shell.
  GtkShell(const AppManifest& manifest, Dispatch dispatch, LastWords last_words);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void set_shortcut_handler(ShortcutHandler handler) { shortcut_handler_ = std::move(handler); }
  void set_tray_handler(TrayHandler handler) { tray_handler_ = std::move(handler); }
  void set_single_instance(std::unique_ptr<SingleInstance> guard);
  // Runs, after `last_words`, just before the update restart replaces the process: for what a
  // normal end does in destructors that the exec skips. It may take a moment, which a lost X
  // connection does not give.
  void set_before_restart(std::function<void()> step) { before_restart_ = std::move(step); }

  // Runs the GTK main loop until exit() or an exit signal; returns the exit code. Closures posted
  // to the main thread from then on are dropped without running.
  int run();

  bool has_window(std::string_view label) const override;
  ShellResult show_window(std::string_view label) override;
  ShellResult hide_window(std::string_view label) override;
  ShellResult unminimize_window(std::string_view label) override;
  ShellResult focus_window(std::string_view label) override;
  ShellValue<bool> is_visible(std::string_view label) const override;
  ShellValue<bool> is_focused(std::string_view label) const override;
  ShellValue<PhysicalPosition> outer_position(std::string_view label) const override;
  ShellValue<PhysicalSize> outer_size(std::string_view label) const override;
  ShellResult set_position(std::string_view label, PhysicalPosition position) override;
  ShellResult set_size(std::string_view label, PhysicalSize size) override;
  ShellResult set_logical_size(std::string_view label, double width, double height) override;
  ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) override;
  ShellResult set_window_title(std::string_view label, std::string_view title) override;
  ShellResult configure_panel(std::string_view label, PanelKind kind) override;
  ShellValue<Monitor> current_monitor(std::string_view label) const override;
  ShellValue<Monitor> monitor_from_point(PhysicalPosition point) const override;
  ShellValue<Monitor> primary_monitor() const override;
  ShellValue<PhysicalPosition> cursor_position() const override;
  bool notify_pointer_motion(std::function<void()> moved) override;
  void show_application() override;
  void show_notice(std::string text) override;

  bool on_main_thread() const override;
  void post_to_main(std::function<void()> closure) override;

  ShellResult emit(std::string_view event, std::string_view payload_json) override;
#ifdef BRISEL_TEST_PAGES
  // Test builds only: runs a script in a window's page, on the main thread.
  void run_page_script(std::string_view label, std::string script);
#endif

  ShellResult create_tray(const TrayMenu& menu) override;
  bool has_tray() const override;
  ShellResult set_tray_menu(const TrayMenu& menu) override;

  ShortcutResult register_shortcut(const Hotkey& hotkey) override;
  ShellResult unregister_shortcut(const Hotkey& hotkey) override;
  void unregister_all_shortcuts() override;

  ShellResult open_url(std::string_view url) override;
  ShellResult set_launch_at_login(bool enabled) override;
  bool launch_at_login() const override;
  std::expected<void, state::InstallError> install_update(std::string_view package) override;
  state::InstallError restart() override;
  void exit(int code) override;

  // The shell's own commands that the pages may call (events, window dragging).
  void add_shell_commands(IpcDispatcher& dispatcher);

 private:
  struct PageWindow {
    GtkShell* shell = nullptr;
    std::string label;
    const WindowConfig* config = nullptr;
    GtkWindow* window = nullptr;
    // Null until the page loads: at once for the panels, on the first show for the others.
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Where the window was moved while hidden: GTK keeps a re-shown window where it last was,
    // so the move is made again once it shows.
    std::optional<GdkPoint> position_while_hidden;
    // What a transparent window's page last said it draws; none before it first said.
    std::optional<std::vector<ShapeBox>> drawn;
    // The window's size when it last took its shape, which is cut to that size.
    std::optional<WindowArea> shaped_area;
    // Loads again after the web process ended, in a row: each within a while of the load before
    // it, so that a page that brings its process down as it loads, or soon after, is not loaded
    // for ever. When the last one began, on GLib's monotonic clock (microseconds).
    int reloads_in_a_row = 0;
    std::int64_t reloaded_at = 0;
  };
  static constexpr int max_reloads = 3;
  // A page whose process ran this long after its last load is not one that brings it down.
  static constexpr std::int64_t steady_run_us = 60'000'000;

  void create_window(const WindowConfig& config);
  static bool loads_when_first_shown(const WindowConfig& config);
  void load_page(PageWindow& page);
  static void move_where_placed_while_hidden(PageWindow& page);
  const PageWindow* find(std::string_view label) const;
  PageWindow* find(std::string_view label);
  // Runs `body` on the window with this label, or fails with "window not found".
  template <class F>
  auto with_window(std::string_view label, F body) const
      -> std::invoke_result_t<F, const PageWindow&>;
  double scale_of(const PageWindow& page) const;
  GdkRectangle outer_frame(const PageWindow& page) const;

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer page);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer page);
  static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer page);
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void on_monitors_changed(GdkScreen*, gpointer data);
  // Gives a transparent window the shape its page draws where no compositor blends it.
  void reshape(PageWindow& page) const;
  static WindowArea area_of(const PageWindow& page);
  CommandResult set_shape(const CommandCall& call);
  // On a desktop without a tray the main window is the way into the program: it comes forward,
  // and the first time a notice says why.
  void stand_in_for_tray();
  void take_back_tray_notice();

  const AppManifest& manifest_;
  Dispatch dispatch_;
  LastWords last_words_;
  std::function<void()> before_restart_;
  std::thread::id main_thread_;
  MainQueue main_queue_;
  WebKitWebContext* context_ = nullptr;
  // The first page's view: every later view is related to it, so that all share one web process.
  WebKitWebView* first_view_ = nullptr;
  std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
  std::unique_ptr<DesktopTray> tray_;
  bool tray_notice_shown_ = false;
  GtkWidget* tray_notice_ = nullptr;  // the notice while it is shown
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<PointerMotionWatch> pointer_motion_;
  std::unique_ptr<SingleInstance> single_instance_;
  ShortcutHandler shortcut_handler_;
  TrayHandler tray_handler_;
  Autostart autostart_;
  // Found at start, while the file is surely in place: an update is written over it and the
  // restart starts it from there.
  std::filesystem::path executable_ = current_executable();
  std::uint64_t next_listener_id_ = 1;
  // The window focused last through focus_window, kept in front by show_application.
  std::string front_window_;
  int exit_code_ = 0;
  bool loop_running_ = false;
  bool quit_requested_ = false;
  std::unique_ptr<ExitSignals> exit_signals_;
  std::unique_ptr<DisplayLoss> display_loss_;
  std::unique_ptr<CompositorWatch> compositor_;
};

}  // namespace brisel::shell::gtk
