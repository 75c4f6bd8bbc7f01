#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/tray_menu_widget.hpp"

namespace brisel::shell::gtk {

// The tray icon as a StatusNotifier item (libayatana-appindicator) with a GTK menu rendered
// from the menu model. Create it only while a StatusNotifier watcher is on the session bus: it
// registers with the watcher, and again with a watcher that comes back after going away. The
// library's own stand-in for a missing watcher (a status icon of its own, which reads freed
// memory) is switched off; the caller chooses what shows instead. Menus are replaced whole, on
// the main thread.
class TrayIndicator {
 public:
  using Handler = TrayMenuWidget::Handler;

  // `icon_name` is a PNG in `icon_folder`; `handler` must outlive the indicator.
  TrayIndicator(const std::string& id, const std::string& title, const std::string& icon_name,
                const std::string& icon_folder, const Handler& handler);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  void set_menu(const TrayMenu& menu);
  // Whether the library holds a live connection to the watcher, through which it registers.
  [[nodiscard]] bool connected() const;

 private:
  const Handler& handler_;
  void* indicator_;  // AppIndicator
  std::unique_ptr<TrayMenuWidget> menu_;
};

}  // namespace brisel::shell::gtk
