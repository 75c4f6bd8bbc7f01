#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/status_icon_tray.hpp"
#include "shell/gtk/tray_indicator.hpp"

namespace brisel::shell::gtk {

// The tray icon "brisel" on whatever the desktop offers, followed as it changes:
// - a StatusNotifier item while a StatusNotifier watcher is on the session bus;
// - otherwise GTK's status icon, which docks into an XEmbed system tray;
// - and when neither is there, no tray: `on_missing` runs (each time the desktop is found
//   without one), so that the program can show its window in its place, and `on_back` once a
//   watcher comes after that.
// A watcher that is missing only for a moment (a panel that restarts, or starts just after the
// program at login) changes nothing: the fallback waits `grace` for it to come. Nothing shows
// until the session bus has said whether a watcher is there, a moment after creation. Main
// thread only.
class DesktopTray {
 public:
  using Handler = TrayMenuWidget::Handler;
  static constexpr std::chrono::milliseconds grace{5000};
  // How long a new item may take to reach a watcher that is there before it is made again.
  static constexpr std::chrono::milliseconds registration_patience{2000};

  static std::expected<std::unique_ptr<DesktopTray>, std::string> create(
      const std::string& id, const std::string& title, Handler handler,
      std::function<void()> on_missing, std::function<void()> on_back);

  ~DesktopTray();
  DesktopTray(const DesktopTray&) = delete;
  DesktopTray& operator=(const DesktopTray&) = delete;

  void set_menu(const TrayMenu& menu);

  struct Key {
    explicit Key() = default;
  };
  DesktopTray(Key, std::string id, std::string title, std::string icon_folder,
              std::string icon_name, Handler handler, std::function<void()> on_missing,
              std::function<void()> on_back);

 private:
  void on_watcher_there();
  void on_watcher_gone();
  void show_indicator();
  void show_fallback();
  void check_registration_later();
  void stop_registration_check();
  void check_registration();

  std::string id_;
  std::string title_;
  std::string icon_folder_;
  std::string icon_name_;
  Handler handler_;
  std::function<void()> on_missing_;
  std::function<void()> on_back_;
  TrayMenu menu_;
  unsigned watch_ = 0;
  unsigned grace_timer_ = 0;         // while a missing watcher is waited for
  unsigned registration_timer_ = 0;  // while an item is waited for to reach the watcher
  bool reported_missing_ = false;
  std::unique_ptr<TrayIndicator> indicator_;
  std::unique_ptr<StatusIconTray> status_icon_;
};

}  // namespace brisel::shell::gtk
