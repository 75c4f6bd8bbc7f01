#include "shell/gtk/tray_indicator.hpp"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cmath>
#include <filesystem>

namespace brisel::shell::gtk {

namespace {

constexpr int icon_size = 44;

void draw_microphone(cairo_t* cr) {
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_width(cr, 3.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The capsule.
  const double x = 16, y = 6, w = 12, h = 21, r = 6;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + r, y + r, r, M_PI, 2 * M_PI);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The stand.
  cairo_arc_negative(cr, 22, 21, 11, M_PI, 0);
  cairo_stroke(cr);
  cairo_move_to(cr, 22, 32);
  cairo_line_to(cr, 22, 38);
  cairo_move_to(cr, 16, 38);
  cairo_line_to(cr, 28, 38);
  cairo_stroke(cr);
}

}  // namespace

std::expected<std::string, std::string> write_tray_icon(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return std::unexpected("cannot create " + folder);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon_size, icon_size);
  cairo_t* cr = cairo_create(surface);
  draw_microphone(cr);
  cairo_destroy(cr);
  const std::string name = "parlwise-brisel-tray";
  const auto path = std::filesystem::path(folder) / (name + ".png");
  const auto status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected("cannot write the tray icon: " +
                           std::string(cairo_status_to_string(status)));
  }
  return name;
}

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    const std::string& id, const std::string& title, Handler handler) {
  const std::string folder =
      (std::filesystem::path(g_get_user_runtime_dir()) / "com.parlwise.brisel").string();
  auto icon = write_tray_icon(folder);
  if (!icon) return std::unexpected(icon.error());
  AppIndicator* indicator = app_indicator_new_with_path(
      id.c_str(), icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  if (indicator == nullptr) return std::unexpected(std::string("cannot create the tray icon"));
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::make_unique<TrayIndicator>(Key{}, indicator, std::move(handler));
}

TrayIndicator::TrayIndicator(Key, void* indicator, Handler handler)
    : indicator_(indicator), handler_(std::move(handler)) {}

TrayIndicator::~TrayIndicator() {
  g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

GtkWidget* TrayIndicator::render(const std::vector<TrayMenuItem>& items) {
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
    if (!item.id.empty()) {
      // Connected after the check state is set, so building the menu fires nothing.
      g_object_set_data_full(G_OBJECT(widget), "brisel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* source, gpointer self) {
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(source), "brisel-id"));
                         auto* tray = static_cast<TrayIndicator*>(self);
                         if (id != nullptr && tray->handler_) tray->handler_(id);
                       }),
                       this);
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

void TrayIndicator::set_menu(const TrayMenu& menu) {
  GtkWidget* fresh = render(menu.items);
  g_object_ref_sink(fresh);
  app_indicator_set_menu(APP_INDICATOR(indicator_), GTK_MENU(fresh));
  if (menu_ != nullptr) g_object_unref(menu_);
  menu_ = fresh;
}

}  // namespace brisel::shell::gtk
