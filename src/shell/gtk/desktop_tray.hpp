#pragma once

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
//   without one), so that the program can show its window in its place.
// Nothing shows until the session bus has said whether a watcher is there, a moment after
// creation. Main thread only.
class DesktopTray {
 public:
  using Handler = TrayMenuWidget::Handler;

  static std::expected<std::unique_ptr<DesktopTray>, std::string> create(
      const std::string& id, const std::string& title, Handler handler,
      std::function<void()> on_missing);

  ~DesktopTray();
  DesktopTray(const DesktopTray&) = delete;
  DesktopTray& operator=(const DesktopTray&) = delete;

  void set_menu(const TrayMenu& menu);

  struct Key {
    explicit Key() = default;
  };
  DesktopTray(Key, std::string id, std::string title, std::string icon_folder,
              std::string icon_name, Handler handler, std::function<void()> on_missing);

 private:
  void show_indicator();
  void show_fallback();

  std::string id_;
  std::string title_;
  std::string icon_folder_;
  std::string icon_name_;
  Handler handler_;
  std::function<void()> on_missing_;
  TrayMenu menu_;
  unsigned watch_ = 0;
  std::unique_ptr<TrayIndicator> indicator_;
  std::unique_ptr<StatusIconTray> status_icon_;
};

}  // namespace brisel::shell::gtk
