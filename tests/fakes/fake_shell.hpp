#pragma once

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace brisel::test {

// An in-memory shell for the core's unit tests: four windows by label with their state, the
// events emitted, the tray menu, the registered shortcuts, opened URLs and the like. Closures
// posted to the main thread wait in a queue until run_posted(), from any thread; run_on_main
// runs inline while `main_thread` is true. exit() stops the main loop as the real shell does:
// queued and later closures are destroyed without running.
class FakeShell : public shell::Shell {
 public:
  struct Window {
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool ignores_cursor = false;
    std::string title;
    std::optional<shell::PanelKind> panel;
    platform::PhysicalPosition position;
    platform::PhysicalSize size{100, 100};
  };
  struct Event {
    std::string name;
    std::string payload;
  };

  FakeShell();

  // Runs the queued main-thread closures, including those they queue; returns how many ran.
  std::size_t run_posted();
  [[nodiscard]] std::size_t posted_count() const;

  std::map<std::string, Window, std::less<>> windows;
  std::vector<Event> events;
  std::optional<shell::TrayMenu> tray_menu;
  std::vector<shell::Hotkey> shortcuts;
  std::size_t registrations = 0;  // calls of register_shortcut
  std::vector<std::string> opened_urls;
  std::vector<std::string> notices;
  std::vector<std::string> installed_packages;
  // Where install_update writes the package as the real shell does; none: only recorded.
  std::optional<std::filesystem::path> install_target;
  // What install_update answers in place of writing anything, when set.
  std::optional<state::InstallError> install_failure;
  // Follows each opened URL, as a browser would, once it is recorded.
  std::function<void(const std::string& url)> browser;
  bool launch_at_login_enabled = false;
  bool restarted = false;
  // What restart() answers: the failure of the exec (a successful restart never returns).
  state::InstallError restart_failure{.fault = state::InstallFault::not_restarted,
                                      .cause = support::IoError{ENOEXEC},
                                      .detail = "exec is not possible in tests"};
  std::optional<int> exit_code;
  platform::Monitor monitor{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0};
  platform::PhysicalPosition cursor;
  // Shortcut keys that some other program holds: registering them fails.
  std::vector<std::uint32_t> taken_hotkey_ids;
  bool main_thread = true;

  bool has_window(std::string_view label) const override;
  shell::ShellResult show_window(std::string_view label) override;
  shell::ShellResult hide_window(std::string_view label) override;
  shell::ShellResult unminimize_window(std::string_view label) override;
  shell::ShellResult focus_window(std::string_view label) override;
  shell::ShellValue<bool> is_visible(std::string_view label) const override;
  shell::ShellValue<bool> is_focused(std::string_view label) const override;
  shell::ShellValue<platform::PhysicalPosition> outer_position(
      std::string_view label) const override;
  shell::ShellValue<platform::PhysicalSize> outer_size(std::string_view label) const override;
  shell::ShellResult set_position(std::string_view label,
                                  platform::PhysicalPosition position) override;
  shell::ShellResult set_size(std::string_view label, platform::PhysicalSize size) override;
  shell::ShellResult set_logical_size(std::string_view label, double width, double height) override;
  shell::ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) override;
  shell::ShellResult set_window_title(std::string_view label, std::string_view title) override;
  shell::ShellResult configure_panel(std::string_view label, shell::PanelKind kind) override;
  shell::ShellValue<platform::Monitor> current_monitor(std::string_view label) const override;
  shell::ShellValue<platform::Monitor> monitor_from_point(
      platform::PhysicalPosition point) const override;
  shell::ShellValue<platform::Monitor> primary_monitor() const override;
  shell::ShellValue<platform::PhysicalPosition> cursor_position() const override;
  void show_application() override;
  void show_notice(std::string text) override { notices.push_back(std::move(text)); }
  bool on_main_thread() const override;
  void post_to_main(std::function<void()> closure) override;
  shell::ShellResult emit(std::string_view event, std::string_view payload_json) override;
  shell::ShellResult create_tray(const shell::TrayMenu& menu) override;
  bool has_tray() const override;
  shell::ShellResult set_tray_menu(const shell::TrayMenu& menu) override;
  shell::ShortcutResult register_shortcut(const shell::Hotkey& hotkey) override;
  shell::ShellResult unregister_shortcut(const shell::Hotkey& hotkey) override;
  void unregister_all_shortcuts() override;
  shell::ShellResult open_url(std::string_view url) override;
  shell::ShellResult set_launch_at_login(bool enabled) override;
  bool launch_at_login() const override;
  std::expected<void, state::InstallError> install_update(std::string_view package) override;
  state::InstallError restart() override;
  void exit(int code) override;

 private:
  shell::ShellValue<Window*> window(std::string_view label);
  shell::ShellValue<const Window*> window(std::string_view label) const;
  mutable std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool loop_stopped_ = false;
};

}  // namespace brisel::test
