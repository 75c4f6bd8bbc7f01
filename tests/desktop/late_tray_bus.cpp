// Preloaded into the program by the tray tests: the tray library's first session bus connection
// reaches it only after the library's watch has reported the StatusNotifier watcher there, the
// order that GLib's worker threads give now and then on a loaded machine. Later connections of
// the library, and every call of other code, pass through unchanged.
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstring>
#include <utility>

namespace {

bool from_tray_library(const void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "appindicator") != nullptr;
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The library's connection, held back until its watch has seen the watcher.
struct HeldConnection {
  bool taken = false;  // only the first one is held
  bool watcher_seen = false;
  GAsyncReadyCallback callback = nullptr;
  gpointer user_data = nullptr;
  GObject* source = nullptr;
  GAsyncResult* result = nullptr;  // set once the connection is ready
};
HeldConnection held;

void hand_over_if_due() {
  if (!held.watcher_seen || held.result == nullptr || held.callback == nullptr) return;
  GAsyncResult* result = std::exchange(held.result, nullptr);
  GObject* source = std::exchange(held.source, nullptr);
  std::exchange(held.callback, nullptr)(source, result, held.user_data);
  g_object_unref(result);
  if (source != nullptr) g_object_unref(source);
}

// The library's watch callbacks, with the hand-over after "appeared".
struct Watch {
  GBusNameAppearedCallback appeared;
  GBusNameVanishedCallback vanished;
  gpointer user_data;
  GDestroyNotify free_user_data;
};

}  // namespace

extern "C" void g_bus_get(GBusType bus_type, GCancellable* cancellable,
                          GAsyncReadyCallback callback, gpointer user_data) {
  static const auto next = next_definition<decltype(&g_bus_get)>("g_bus_get");
  if (held.taken || !from_tray_library(__builtin_return_address(0))) {
    next(bus_type, cancellable, callback, user_data);
    return;
  }
  held.taken = true;
  held.callback = callback;
  held.user_data = user_data;
  next(
      bus_type, cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        held.source = source != nullptr ? G_OBJECT(g_object_ref(source)) : nullptr;
        held.result = G_ASYNC_RESULT(g_object_ref(result));
        hand_over_if_due();
      },
      nullptr);
}

extern "C" guint g_bus_watch_name(GBusType bus_type, const gchar* name, GBusNameWatcherFlags flags,
                                  GBusNameAppearedCallback name_appeared_handler,
                                  GBusNameVanishedCallback name_vanished_handler,
                                  gpointer user_data, GDestroyNotify user_data_free_func) {
  static const auto next = next_definition<decltype(&g_bus_watch_name)>("g_bus_watch_name");
  if (!from_tray_library(__builtin_return_address(0))) {
    return next(bus_type, name, flags, name_appeared_handler, name_vanished_handler, user_data,
                user_data_free_func);
  }
  auto* watch = g_new0(Watch, 1);
  *watch = {name_appeared_handler, name_vanished_handler, user_data, user_data_free_func};
  return next(
      bus_type, name, flags,
      +[](GDBusConnection* connection, const gchar* watched, const gchar* owner, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        if (w->appeared != nullptr) w->appeared(connection, watched, owner, w->user_data);
        held.watcher_seen = true;
        hand_over_if_due();
      },
      +[](GDBusConnection* connection, const gchar* watched, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        if (w->vanished != nullptr) w->vanished(connection, watched, w->user_data);
      },
      watch,
      +[](gpointer data) {
        auto* w = static_cast<Watch*>(data);
        if (w->free_user_data != nullptr) w->free_user_data(w->user_data);
        g_free(w);
      });
}
