#include "shell/gtk/desktop_tray.hpp"

#include <gio/gio.h>

#include <filesystem>

#include "shell/gtk/tray_icon_file.hpp"

namespace brisel::shell::gtk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

}  // namespace

std::expected<std::unique_ptr<DesktopTray>, std::string> DesktopTray::create(
    const std::string& id, const std::string& title, Handler handler,
    std::function<void()> on_missing) {
  const std::string folder =
      (std::filesystem::path(g_get_user_runtime_dir()) / "com.parlwise.brisel").string();
  auto icon = write_tray_icon(folder);
  if (!icon) return std::unexpected(icon.error());
  return std::make_unique<DesktopTray>(Key{}, id, title, folder, *icon, std::move(handler),
                                       std::move(on_missing));
}

DesktopTray::DesktopTray(Key, std::string id, std::string title, std::string icon_folder,
                         std::string icon_name, Handler handler, std::function<void()> on_missing)
    : id_(std::move(id)),
      title_(std::move(title)),
      icon_folder_(std::move(icon_folder)),
      icon_name_(std::move(icon_name)),
      handler_(std::move(handler)),
      on_missing_(std::move(on_missing)) {
  // Also reports "vanished" at once when there is no session bus at all.
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<DesktopTray*>(self)->show_indicator();
      },
      +[](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<DesktopTray*>(self)->show_fallback();
      },
      this, nullptr);
}

DesktopTray::~DesktopTray() {
  g_bus_unwatch_name(watch_);
  status_icon_.reset();
  indicator_.reset();
}

void DesktopTray::set_menu(const TrayMenu& menu) {
  menu_ = menu;
  if (indicator_) indicator_->set_menu(menu_);
  if (status_icon_) status_icon_->set_menu(menu_);
}

void DesktopTray::show_indicator() {
  status_icon_.reset();
  if (indicator_) return;  // it registers with the new watcher by itself
  indicator_ = std::make_unique<TrayIndicator>(id_, title_, icon_name_, icon_folder_, handler_);
  indicator_->set_menu(menu_);
}

void DesktopTray::show_fallback() {
  if (!status_icon_) {
    const auto path = std::filesystem::path(icon_folder_) / (icon_name_ + ".png");
    status_icon_ = std::make_unique<StatusIconTray>(path.string(), title_, handler_);
    status_icon_->set_menu(menu_);
  }
  if (!StatusIconTray::tray_manager_present() && on_missing_) on_missing_();
}

}  // namespace brisel::shell::gtk
