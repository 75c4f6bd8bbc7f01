#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/tray_menu.hpp"

namespace brisel::shell::gtk {

// The tray menu rendered as a GTK menu; choosing an item calls the handler with its id. Each
// way of showing the tray renders one of its own.
class TrayMenuWidget {
 public:
  using Handler = std::function<void(const std::string& id)>;

  // `handler` must outlive the widget.
  TrayMenuWidget(const TrayMenu& menu, const Handler& handler);
  ~TrayMenuWidget();
  TrayMenuWidget(const TrayMenuWidget&) = delete;
  TrayMenuWidget& operator=(const TrayMenuWidget&) = delete;

  [[nodiscard]] GtkMenu* menu() const { return GTK_MENU(menu_); }

 private:
  GtkWidget* render(const std::vector<TrayMenuItem>& items);

  const Handler& handler_;
  GtkWidget* menu_;
};

}  // namespace brisel::shell::gtk
