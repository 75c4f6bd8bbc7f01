/*
 * Turns the menu model into GTK widgets, recursing for submenus, and reports a chosen entry by its
 * id. Each widget keeps a copy of its id, so the model may go once the menu is built. The signal
 * handlers point back at this object, whose destructor therefore takes the widgets down.
 */
#include "shell/gtk/tray_menu_widget.hpp"

namespace brisel::shell::gtk {

TrayMenuWidget::TrayMenuWidget(const TrayMenu& menu, const Handler& handler)
    : handler_(handler), menu_(render(menu.items)) {
  // A new menu has a floating reference; sinking it gives this object one of its own, which the
  // destructor returns.
  g_object_ref_sink(menu_);
}

TrayMenuWidget::~TrayMenuWidget() {
  // Destroying the menu also destroys its items and their handlers, even if another reference
  // keeps the menu's memory alive.
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

GtkWidget* TrayMenuWidget::render(const std::vector<TrayMenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case TrayMenuItem::Kind::separator:
        widget = gtk_separator_menu_item_new();
        break;
      case TrayMenuItem::Kind::submenu:
        widget = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), render(item.children));
        break;
      case TrayMenuItem::Kind::check:
        widget = gtk_check_menu_item_new_with_label(item.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case TrayMenuItem::Kind::item:
        widget = gtk_menu_item_new_with_label(item.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    // An entry with an empty id gets no handler, so choosing it reports nothing.
    if (!item.id.empty()) {
      // Connected after the check state is set, so building the menu fires nothing.
      g_object_set_data_full(G_OBJECT(widget), "brisel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* source, gpointer self) {
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(source), "brisel-id"));
                         const auto& handler = static_cast<TrayMenuWidget*>(self)->handler_;
                         if (id != nullptr && handler) handler(id);
                       }),
                       this);
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

}  // namespace brisel::shell::gtk
