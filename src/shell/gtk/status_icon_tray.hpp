#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/gtk/tray_menu_widget.hpp"

namespace brisel::shell::gtk {

// The tray icon in an XEmbed system tray (GTK's status icon), for desktops whose panel has no
// StatusNotifier watcher. It docks into the tray whenever a tray manager appears; a click with
// either button opens the menu.
class StatusIconTray {
 public:
  using Handler = TrayMenuWidget::Handler;

  // `icon_path` is the icon's PNG file; `handler` must outlive the icon.
  StatusIconTray(const std::string& icon_path, const std::string& title, const Handler& handler);
  ~StatusIconTray();
  StatusIconTray(const StatusIconTray&) = delete;
  StatusIconTray& operator=(const StatusIconTray&) = delete;

  void set_menu(const TrayMenu& menu);

  // Whether an XEmbed system tray manager runs on the display's screen now.
  static bool tray_manager_present();

 private:
  static void pop_up(GtkStatusIcon* icon, gpointer self);
  static void pop_up_with(GtkStatusIcon* icon, guint button, guint time, gpointer self);

  const Handler& handler_;
  GtkStatusIcon* icon_;
  std::unique_ptr<TrayMenuWidget> menu_;
};

}  // namespace brisel::shell::gtk
