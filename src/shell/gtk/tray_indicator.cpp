#include "shell/gtk/tray_indicator.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace brisel::shell::gtk {

namespace {

// Without a watcher the library shows a GtkStatusIcon of its own after a moment, and that code
// reads past the end of the icon theme's search path (a crash in a sanitizer build). The class
// hook is meant to be replaced; with none, the library shows nothing while the watcher is away.
void switch_off_library_fallback() {
  static const bool done = [] {
    auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    klass->fallback = nullptr;
    return true;  // the class reference is kept for the life of the process
  }();
  (void)done;
}

}  // namespace

TrayIndicator::TrayIndicator(const std::string& id, const std::string& title,
                             const std::string& icon_name, const std::string& icon_folder,
                             const Handler& handler)
    : handler_(handler) {
  switch_off_library_fallback();
  AppIndicator* indicator =
      app_indicator_new_with_path(id.c_str(), icon_name.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicator_ = indicator;
}

TrayIndicator::~TrayIndicator() {
  // The indicator lets go of its menu before the menu goes. Disposed even when references
  // remain: the library keeps one of its own for a watcher proxy that it failed to make, and a
  // disposed indicator takes its item and menu off the bus, where a new one will go. Its dispose
  // releases the menu's bus server without forgetting it, and the last reference disposes it
  // again: the server is let go through its property first, which forgets it, so that the second
  // dispose does not release a freed object.
  g_object_set(indicator_, "dbus-menu-server", nullptr, nullptr);
  g_object_run_dispose(G_OBJECT(indicator_));
  g_object_unref(indicator_);
  menu_.reset();
}

void TrayIndicator::set_menu(const TrayMenu& menu) {
  auto fresh = std::make_unique<TrayMenuWidget>(menu, handler_);
  app_indicator_set_menu(APP_INDICATOR(indicator_), fresh->menu());
  menu_ = std::move(fresh);
}

bool TrayIndicator::connected() const {
  gboolean value = FALSE;
  g_object_get(indicator_, "connected", &value, nullptr);
  return value != FALSE;
}

}  // namespace brisel::shell::gtk
