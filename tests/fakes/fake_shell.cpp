/*
 * Answers the shell interface from plain fields, so that a test can set up a desktop, let the core
 * act on it and then read what it did. Calls that read or change a window look its label up
 * through window(), and an unknown label comes back as an error string before anything changes.
 * Main-thread work takes another path: post_to_main() queues a closure, run_posted() runs it on
 * the calling thread, and exit() empties the queue and closes it. These share posted_mutex_; the
 * other fields have no lock, so tests must not touch them from two threads at once.
 */
#include "fakes/fake_shell.hpp"

#include <algorithm>
#include <cmath>

#include "shell/update_install.hpp"

namespace brisel::test {

using shell::ShellResult;
using shell::ShellValue;

FakeShell::FakeShell() {
  for (const char* label : {"main", "overlay", "briselbar", "scratchpad"}) windows[label] = {};
}

// Takes one closure at a time rather than the whole queue, so closures queued by a running one run
// in this same call, in the order posted. A closure that calls exit() empties the queue, and the
// loop then ends after it.
std::size_t FakeShell::run_posted() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> closure;
    {
      const std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) break;
      closure = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs with the mutex released: the closure may call post_to_main() or exit(), which lock the
    // same non-recursive mutex.
    closure();
    ++count;
  }
  return count;
}

std::size_t FakeShell::posted_count() const {
  const std::lock_guard lock(posted_mutex_);
  return posted_.size();
}

// The pointer goes into the map's own node, so it stays valid while other windows are added or
// erased, until this one is erased.
ShellValue<FakeShell::Window*> FakeShell::window(std::string_view label) {
  const auto found = windows.find(label);
  if (found == windows.end()) return std::unexpected("window not found: " + std::string(label));
  return &found->second;
}

ShellValue<const FakeShell::Window*> FakeShell::window(std::string_view label) const {
  const auto found = windows.find(label);
  if (found == windows.end()) return std::unexpected("window not found: " + std::string(label));
  return &found->second;
}

bool FakeShell::has_window(std::string_view label) const { return windows.contains(label); }

ShellResult FakeShell::show_window(std::string_view label) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->visible = true;
  return {};
}

// Hiding takes the focus away too, and a later show_window() does not give it back.
ShellResult FakeShell::hide_window(std::string_view label) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->visible = false;
  (*w)->focused = false;
  return {};
}

ShellResult FakeShell::unminimize_window(std::string_view label) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->minimized = false;
  return {};
}

ShellResult FakeShell::focus_window(std::string_view label) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  // Clears the focus everywhere first, so that at most one window holds it. The label was checked
  // before this, so a failed call leaves the old focus alone. Visibility is not looked at or
  // changed.
  for (auto& [name, other] : windows) other.focused = false;
  (*w)->focused = true;
  return {};
}

ShellValue<bool> FakeShell::is_visible(std::string_view label) const {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->visible;
}

ShellValue<bool> FakeShell::is_focused(std::string_view label) const {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->focused;
}

ShellValue<platform::PhysicalPosition> FakeShell::outer_position(std::string_view label) const {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->position;
}

ShellValue<platform::PhysicalSize> FakeShell::outer_size(std::string_view label) const {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->size;
}

ShellResult FakeShell::set_position(std::string_view label, platform::PhysicalPosition position) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->position = position;
  return {};
}

ShellResult FakeShell::set_size(std::string_view label, platform::PhysicalSize size) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->size = size;
  return {};
}

ShellResult FakeShell::set_logical_size(std::string_view label, double width, double height) {
  // The scale comes from the one shared monitor, whichever window is named. Halves round away from
  // zero: at scale 1.5, 400 by 101 becomes 600 by 152, from 151.5.
  const double scale = monitor.scale_factor;
  return set_size(label, {static_cast<std::uint32_t>(std::lround(width * scale)),
                          static_cast<std::uint32_t>(std::lround(height * scale))});
}

ShellResult FakeShell::set_window_title(std::string_view label, std::string_view title) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->title = std::string(title);
  return {};
}

ShellResult FakeShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->ignores_cursor = ignore;
  return {};
}

ShellResult FakeShell::configure_panel(std::string_view label, shell::PanelKind kind) {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  (*w)->panel = kind;
  // An overlay lets the cursor through from the start; for another kind the flag stays as it was,
  // even if an earlier overlay call set it.
  if (kind == shell::PanelKind::overlay) (*w)->ignores_cursor = true;
  return {};
}

// The label is checked for existence alone: the window's position plays no part, as there is just
// one monitor.
ShellValue<platform::Monitor> FakeShell::current_monitor(std::string_view label) const {
  auto w = window(label);
  if (!w) return std::unexpected(w.error());
  return monitor;
}

ShellValue<platform::Monitor> FakeShell::monitor_from_point(platform::PhysicalPosition) const {
  return monitor;
}

ShellValue<platform::Monitor> FakeShell::primary_monitor() const { return monitor; }

ShellValue<platform::PhysicalPosition> FakeShell::cursor_position() const { return cursor; }

void FakeShell::show_application() {}

bool FakeShell::on_main_thread() const { return main_thread; }

void FakeShell::post_to_main(std::function<void()> closure) {
  {
    // The check and the push share one lock, so exit() cannot come between them and leave a
    // closure in the queue of a stopped loop.
    const std::lock_guard lock(posted_mutex_);
    if (!loop_stopped_) {
      posted_.push_back(std::move(closure));
      return;
    }
  }
  // Stopped: the closure goes here, outside the lock, as its destructor may post.
}

ShellResult FakeShell::emit(std::string_view event, std::string_view payload_json) {
  events.push_back({std::string(event), std::string(payload_json)});
  return {};
}

ShellResult FakeShell::create_tray(const shell::TrayMenu& menu) {
  tray_menu = menu;
  return {};
}

bool FakeShell::has_tray() const { return tray_menu.has_value(); }

ShellResult FakeShell::set_tray_menu(const shell::TrayMenu& menu) {
  // A menu can be replaced only after create_tray() has made one, while create_tray() itself may
  // be repeated.
  if (!tray_menu) return std::unexpected(std::string("the tray icon does not exist"));
  tray_menu = menu;
  return {};
}

shell::ShortcutResult FakeShell::register_shortcut(const shell::Hotkey& hotkey) {
  // Counted before the checks, so refused attempts count as well.
  ++registrations;
  // Another program's hold is matched by id alone and wins over the duplicate check below, which
  // compares the whole hotkey. A shortcut that is already registered is therefore reported as
  // taken once its id is listed here.
  if (std::find(taken_hotkey_ids.begin(), taken_hotkey_ids.end(), hotkey.id) !=
      taken_hotkey_ids.end()) {
    return std::unexpected(state::ShortcutFault::taken);
  }
  if (std::find(shortcuts.begin(), shortcuts.end(), hotkey) != shortcuts.end()) {
    return std::unexpected(state::ShortcutFault::duplicate);
  }
  shortcuts.push_back(hotkey);
  return {};
}

ShellResult FakeShell::unregister_shortcut(const shell::Hotkey& hotkey) {
  const auto found = std::find(shortcuts.begin(), shortcuts.end(), hotkey);
  if (found == shortcuts.end())
    return std::unexpected(std::string("This shortcut is not registered."));
  shortcuts.erase(found);
  return {};
}

void FakeShell::unregister_all_shortcuts() { shortcuts.clear(); }

ShellResult FakeShell::open_url(std::string_view url) {
  opened_urls.emplace_back(url);
  if (browser) browser(std::string(url));
  return {};
}

ShellResult FakeShell::set_launch_at_login(bool enabled) {
  launch_at_login_enabled = enabled;
  return {};
}

bool FakeShell::launch_at_login() const { return launch_at_login_enabled; }

std::expected<void, state::InstallError> FakeShell::install_update(std::string_view package) {
  // Recorded first, so a test sees the attempt even when it fails. A set install_failure then wins
  // over install_target, and nothing is written. With neither set the call succeeds.
  installed_packages.emplace_back(package);
  if (install_failure) return std::unexpected(*install_failure);
  if (install_target) return shell::install_executable(*install_target, package);
  return {};
}

state::InstallError FakeShell::restart() {
  restarted = true;
  return restart_failure;
}

void FakeShell::exit(int code) {
  // The first exit code stays; later calls do not replace it.
  if (!exit_code) exit_code = code;
  // Declared outside the locked block so that the dropped closures are destroyed after the mutex
  // is released. Their destructors may post again, which takes the mutex and, as loop_stopped_ is
  // already set, queues nothing.
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(posted_mutex_);
    loop_stopped_ = true;
    dropped.swap(posted_);
  }
}

}  // namespace brisel::test
