#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/geometry.hpp"
#include "shell/shortcut.hpp"
#include "shell/tray_menu.hpp"
#include "state/shortcut_problem.hpp"
#include "state/update_install_error.hpp"

namespace brisel::shell {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

enum class PanelKind { overlay, bar };

// An error of the shell, as text.
using ShellResult = std::expected<void, std::string>;
// A shortcut taken, or why it could not be.
using ShortcutResult = std::expected<void, state::ShortcutFault>;
template <class T>
using ShellValue = std::expected<T, std::string>;

// The application shell as the core sees it: windows by label, the main thread, events to the
// pages, the tray, global shortcuts, the URL opener, launch at login and the updater's install
// side. Window calls must be made on the main thread; run_on_main gets there from any thread.
class Shell {
 public:
  virtual ~Shell() = default;

  // Windows ("main", "overlay", "briselbar", "scratchpad").
  [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;
  virtual ShellResult show_window(std::string_view label) = 0;
  virtual ShellResult hide_window(std::string_view label) = 0;
  virtual ShellResult unminimize_window(std::string_view label) = 0;
  virtual ShellResult focus_window(std::string_view label) = 0;
  virtual ShellValue<bool> is_visible(std::string_view label) const = 0;
  virtual ShellValue<bool> is_focused(std::string_view label) const = 0;
  virtual ShellValue<PhysicalPosition> outer_position(std::string_view label) const = 0;
  virtual ShellValue<PhysicalSize> outer_size(std::string_view label) const = 0;
  virtual ShellResult set_position(std::string_view label, PhysicalPosition position) = 0;
  virtual ShellResult set_size(std::string_view label, PhysicalSize size) = 0;
  // Sets the content size in logical points, as the window table gives sizes.
  virtual ShellResult set_logical_size(std::string_view label, double width, double height) = 0;
  virtual ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // What the title bar shows, and the name a screen reader gives the window.
  virtual ShellResult set_window_title(std::string_view label, std::string_view title) = 0;
  // Makes a window a floating panel: above other windows, on every workspace, never taking the
  // focus; the overlay also lets every click through, the bar takes clicks without activating.
  virtual ShellResult configure_panel(std::string_view label, PanelKind kind) = 0;
  virtual ShellValue<Monitor> current_monitor(std::string_view label) const = 0;
  virtual ShellValue<Monitor> monitor_from_point(PhysicalPosition point) const = 0;
  virtual ShellValue<Monitor> primary_monitor() const = 0;
  virtual ShellValue<PhysicalPosition> cursor_position() const = 0;
  // On the main thread: calls `moved` once, from the main loop, the next time the pointer moves
  // or the monitors change; a pointer that jumps is told at least when it enters or leaves one of
  // the program's windows. A later call replaces one not yet made. False where the desktop
  // cannot tell, and `moved` is then never called.
  // A sink: the desktops that can tell keep the callback, so it is taken by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual bool notify_pointer_motion(std::function<void()> /*moved*/) { return false; }
  // Raises the application's windows that are shown, the one focused last staying in front.
  virtual void show_application() = 0;
  // Tells the user something to be read once, in a window of its own that stays until closed
  // and never takes the focus. From any thread.
  virtual void show_notice(std::string text) = 0;

  // The main thread. post_to_main queues the closure for a later pass of the main loop, from any
  // thread, and never runs it inline, not even on the main thread or before the loop runs. Once
  // the loop is stopping, queued and later closures are destroyed without running, so a closure
  // must not count on running.
  [[nodiscard]] virtual bool on_main_thread() const = 0;
  virtual void post_to_main(std::function<void()> closure) = 0;
  // Runs the closure inline on the main thread; from another thread, posts it and waits until it
  // has run there. Returns false when it did not run to its end there: the loop stopped first,
  // or it threw (an exception on the main thread is logged there, not passed to the caller).
  bool run_on_main(const std::function<void()>& closure);
  // run_on_main for a closure with a result: none when it did not run.
  template <class F>
  std::optional<std::invoke_result_t<F>> run_on_main_for(F function);

  // Sends an event with a JSON payload (finished JSON text) to every page.
  virtual ShellResult emit(std::string_view event, std::string_view payload_json) = 0;

  // The tray icon "brisel": created once with its first menu; set_tray_menu replaces the whole
  // menu and fails before the icon exists.
  virtual ShellResult create_tray(const TrayMenu& menu) = 0;
  [[nodiscard]] virtual bool has_tray() const = 0;
  virtual ShellResult set_tray_menu(const TrayMenu& menu) = 0;

  // Global shortcuts: press and release of each registered hotkey reach the shortcut handler.
  virtual ShortcutResult register_shortcut(const Hotkey& hotkey) = 0;
  virtual ShellResult unregister_shortcut(const Hotkey& hotkey) = 0;
  virtual void unregister_all_shortcuts() = 0;

  // Opens a URL with the user's default handler.
  virtual ShellResult open_url(std::string_view url) = 0;

  virtual ShellResult set_launch_at_login(bool enabled) = 0;
  [[nodiscard]] virtual bool launch_at_login() const = 0;

  // Writes a verified update package over the program's executable, as found at start-up.
  virtual std::expected<void, state::InstallError> install_update(std::string_view package) = 0;
  // Starts the program anew from that executable, handing the single-instance guard over to it.
  // Returns only when that failed, with why: the guard is then still held and the program runs on.
  virtual state::InstallError restart() = 0;
  // Ends the event loop, on the main thread; the process exits with the code of the first
  // request. From this call on, closures posted to the main thread are dropped.
  virtual void exit(int code) = 0;
};

template <class F>
std::optional<std::invoke_result_t<F>> Shell::run_on_main_for(F function) {
  std::optional<std::invoke_result_t<F>> result;
  run_on_main([&] { result.emplace(function()); });
  return result;
}

}  // namespace brisel::shell
