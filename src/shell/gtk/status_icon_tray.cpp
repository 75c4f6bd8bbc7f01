/*
 * Shows a status icon in an XEmbed tray and opens a menu on a click. GTK calls the static
 * callbacks with the object as user data, and both signals end in pop_up, which shows the menu
 * that set_menu rendered last. Until set_menu has run, a click does nothing.
 */
#include "shell/gtk/status_icon_tray.hpp"

#include <gdk/gdkx.h>

#include <string>

namespace brisel::shell::gtk {

// GtkStatusIcon is deprecated in GTK 3 without a replacement for XEmbed trays, which are what
// these desktops offer.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusIconTray::StatusIconTray(const std::string& icon_path, const std::string& title,
                               const Handler& handler)
    : handler_(handler), icon_(gtk_status_icon_new_from_file(icon_path.c_str())) {
  gtk_status_icon_set_title(icon_, title.c_str());
  gtk_status_icon_set_tooltip_text(icon_, title.c_str());
  g_signal_connect(icon_, "activate", G_CALLBACK(&StatusIconTray::pop_up), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIconTray::pop_up_with), this);
}

StatusIconTray::~StatusIconTray() {
  // The handlers carry a raw pointer to this object, so they go first: a reference held elsewhere
  // could keep the icon alive longer.
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
}

void StatusIconTray::set_menu(const TrayMenu& menu) {
  menu_ = std::make_unique<TrayMenuWidget>(menu, handler_);
}

bool StatusIconTray::tray_manager_present() {
  GdkDisplay* display = gdk_display_get_default();
  // Also false for a null display, so the Xlib calls below run only on an X11 connection.
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // A tray manager owns the selection named after its screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
}

void StatusIconTray::pop_up(GtkStatusIcon* /*icon*/, gpointer self) {
  auto* tray = static_cast<StatusIconTray*>(self);
  if (tray->menu_) gtk_menu_popup_at_pointer(tray->menu_->menu(), nullptr);
}

void StatusIconTray::pop_up_with(GtkStatusIcon* icon, guint /*button*/, guint /*time*/,
                                 gpointer self) {
  pop_up(icon, self);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace brisel::shell::gtk
