#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/tray_menu.hpp"

namespace brisel::shell::gtk {

// The tray icon as a StatusNotifier item (libayatana-appindicator) with a GTK menu rendered
// from the menu model. Menus are replaced whole, on the main thread.
class TrayIndicator {
 public:
  using Handler = std::function<void(const std::string& id)>;

  static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(const std::string& id,
                                                                           const std::string& title,
                                                                           Handler handler);

  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  void set_menu(const TrayMenu& menu);

  struct Key {
    explicit Key() = default;
  };
  TrayIndicator(Key, void* indicator, Handler handler);

 private:
  GtkWidget* render(const std::vector<TrayMenuItem>& items);

  void* indicator_;  // AppIndicator
  Handler handler_;
  GtkWidget* menu_ = nullptr;
};

// Writes the tray icon (a 44 x 44 black microphone on transparency) as a PNG into `folder`;
// returns the icon's name within that folder.
std::expected<std::string, std::string> write_tray_icon(const std::string& folder);

}  // namespace brisel::shell::gtk
