/*
 * Keeps one tray icon in step with the desktop by watching a D-Bus name. When the watcher's name
 * appears, an indicator replaces the fallback icon and a repeating timer checks that it
 * registered; when the name vanishes, a grace timer runs before the fallback is tried. Both icons
 * are built from the same stored menu, handler and icon file, so either can be made at any moment.
 * The timers and the bus watch hold a raw pointer to the object, so they must end before it does.
 */
#include "shell/gtk/desktop_tray.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <utility>

#include "shell/gtk/tray_icon_file.hpp"
#include "support/log.hpp"

namespace brisel::shell::gtk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

}  // namespace

std::expected<std::unique_ptr<DesktopTray>, std::string> DesktopTray::create(
    const std::string& id, const std::string& title, Handler handler,
    std::function<void()> on_missing, std::function<void()> on_back) {
  // The icon file is written here, and both icon kinds later read it from this folder, so a failed
  // write means no tray object at all.
  const std::string folder =
      (std::filesystem::path(g_get_user_runtime_dir()) / "com.parlwise.brisel").string();
  auto icon = write_tray_icon(folder);
  if (!icon) return std::unexpected(icon.error());
  return std::make_unique<DesktopTray>(Key{}, id, title, folder, *icon, std::move(handler),
                                       std::move(on_missing), std::move(on_back));
}

DesktopTray::DesktopTray(Key, std::string id, std::string title, std::string icon_folder,
                         std::string icon_name, Handler handler, std::function<void()> on_missing,
                         std::function<void()> on_back)
    : id_(std::move(id)),
      title_(std::move(title)),
      icon_folder_(std::move(icon_folder)),
      icon_name_(std::move(icon_name)),
      handler_(std::move(handler)),
      on_missing_(std::move(on_missing)),
      on_back_(std::move(on_back)) {
  // Also reports "vanished" at once when there is no session bus at all.
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<DesktopTray*>(self)->on_watcher_there();
      },
      +[](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<DesktopTray*>(self)->on_watcher_gone();
      },
      this, nullptr);
}

DesktopTray::~DesktopTray() {
  // The watch goes first, as its callbacks could start a new timer after the timers below were
  // removed.
  g_bus_unwatch_name(watch_);
  if (grace_timer_ != 0) g_source_remove(grace_timer_);
  stop_registration_check();
  status_icon_.reset();
  indicator_.reset();
}

void DesktopTray::set_menu(const TrayMenu& menu) {
  // The copy is kept because an icon made later, after a watcher comes or goes, starts from this
  // menu.
  menu_ = menu;
  if (indicator_) indicator_->set_menu(menu_);
  if (status_icon_) status_icon_->set_menu(menu_);
}

void DesktopTray::on_watcher_there() {
  support::log_line("tray: a StatusNotifier watcher is on the session bus");
  if (grace_timer_ != 0) {
    g_source_remove(grace_timer_);
    grace_timer_ = 0;
  }
  show_indicator();
  check_registration_later();
  // The flag is cleared as it is read, so on_back_ runs once for a reported absence and not when a
  // watcher returns within the grace time.
  if (std::exchange(reported_missing_, false) && on_back_) on_back_();
}

void DesktopTray::on_watcher_gone() {
  support::log_line("tray: no StatusNotifier watcher on the session bus");
  stop_registration_check();
  // A timer already running keeps its deadline: repeated reports do not push the fallback further
  // away.
  if (grace_timer_ != 0) return;
  grace_timer_ = g_timeout_add(
      static_cast<guint>(grace.count()),
      +[](gpointer self) -> gboolean {
        auto* tray = static_cast<DesktopTray*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; a stale id would
        // later be passed to g_source_remove.
        tray->grace_timer_ = 0;
        tray->show_fallback();
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopTray::show_indicator() {
  status_icon_.reset();
  if (indicator_) return;  // it registers with the new watcher by itself
  indicator_ = std::make_unique<TrayIndicator>(id_, title_, icon_name_, icon_folder_, handler_);
  indicator_->set_menu(menu_);
}

// The library asks its watcher for the item only when it sees the watcher appear, and does so
// through its own session bus connection; when that connection comes after the watcher's
// appearance (their order is up to GLib's worker threads) the item is never registered. An item
// that has not reached a watcher that is there is therefore made again.
void DesktopTray::check_registration_later() {
  stop_registration_check();
  registration_timer_ = g_timeout_add(
      static_cast<guint>(registration_patience.count()),
      +[](gpointer self) -> gboolean {
        static_cast<DesktopTray*>(self)->check_registration();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void DesktopTray::stop_registration_check() {
  if (registration_timer_ != 0) g_source_remove(std::exchange(registration_timer_, 0));
}

void DesktopTray::check_registration() {
  // This runs every 2000 ms until the item is connected or gone, so an item made again below is
  // checked in turn by the same timer.
  if (!indicator_ || indicator_->connected()) {
    stop_registration_check();
    return;
  }
  support::log_line("tray: the item did not reach the StatusNotifier watcher; making it again");
  // The old item must go first, since show_indicator() returns early while one exists.
  indicator_.reset();
  show_indicator();
}

void DesktopTray::show_fallback() {
  if (!status_icon_) {
    const auto path = std::filesystem::path(icon_folder_) / (icon_name_ + ".png");
    status_icon_ = std::make_unique<StatusIconTray>(path.string(), title_, handler_);
    status_icon_->set_menu(menu_);
  }
  // The status icon exists by now even if nothing can dock it; on_missing_ runs only when no tray
  // manager is present either.
  if (!StatusIconTray::tray_manager_present() && on_missing_) {
    reported_missing_ = true;
    on_missing_();
  }
}

}  // namespace brisel::shell::gtk
