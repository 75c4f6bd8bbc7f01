// A small helper of the desktop tests: a StatusNotifier watcher that records the tray items that
// register, a reader and clicker of their menus over D-Bus, and an X11 window inspector.
//   desktop_probe watch                      own the watcher name; print "watching" once it
//                                            does, then "item <bus name> <path> <pid>" for each
//                                            item (the pid of the client that registered it, 0
//                                            when that client has left the bus)
//   desktop_probe menu <bus name> <path>     print the menu: "<depth> <label> [checked]"
//   desktop_probe click <bus name> <path> <label>
//   desktop_probe mapped <title>             print 1 when a top-level window with that title is
//                                            shown, 0 when hidden, nothing when absent
//   desktop_probe close <title>              ask that window to close, as a window manager does
//   desktop_probe stacking                   print the titles of the shown top-level windows,
//                                            one a line, from the bottom to the top
//   desktop_probe count <title>              print how many shown top-level windows have that
//                                            title
//   desktop_probe xembed-tray                own the screen's XEmbed system tray; print
//                                            "manager" once it does, and "dock <x> <y>" with the
//                                            middle of each icon it takes in
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* watcher_xml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::vector<std::string> items;

// The process behind a bus client. A registration can reach the watcher after its client has
// ended (the bus keeps delivering what was sent), so whoever waits for a given program's item
// tells it by this, not by the order of the lines.
guint32 client_pid(GDBusConnection* connection, const char* client) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", client), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return pid;
}

void on_method(GDBusConnection* connection, const char* sender, const char*, const char*,
               const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An item names either its object path (on the caller's connection) or a bus name.
    const std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
    const std::string bus = service[0] == '/' ? sender : service;
    items.push_back(bus + path);
    std::printf("item %s %s %u\n", bus.c_str(), path.c_str(), client_pid(connection, sender));
    std::fflush(stdout);
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (bus + path).c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                      GError**, gpointer) {
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) {
    return g_variant_new_boolean(TRUE);
  }
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

int watch() {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  static const GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                    nullptr, nullptr, &error);
  // Whoever starts a program after the watcher waits for this line: a program that finds no
  // watcher opens its main window in place of a tray item.
  const auto acquired = [](GDBusConnection*, const char*, gpointer) {
    std::printf("watching\n");
    std::fflush(stdout);
  };
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               acquired, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

// `gone_is_fine`: a click that ends the program (Quit) may go unanswered, since the program can
// leave the bus before its answer does; the caller checks how the program ended.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters, bool gone_is_fine = false) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr && gone_is_fine &&
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
    g_error_free(error);
    return g_variant_ref_sink(g_variant_new("()"));
  }
  if (reply == nullptr) {
    // GLib refuses a malformed name or path without an error.
    std::fprintf(stderr, "%s failed: %s\n", method,
                 error != nullptr ? error->message : "not a bus name and object path");
    std::exit(1);
  }
  return reply;
}

std::string menu_path(GDBusConnection* bus, const char* name, const char* path) {
  GVariant* reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::string result = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return result;
}

// Walks a dbusmenu layout node (ia{sv}av), depth first.
void walk(GVariant* node, int depth, const std::function<void(int, int, GVariant*)>& visit) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  if (depth > 0) visit(depth, id, properties);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    walk(child, depth + 1, visit);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

std::string label_of(GVariant* properties) {
  const char* label = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &label)) return label;
  const char* type = nullptr;
  if (g_variant_lookup(properties, "type", "&s", &type) && std::strcmp(type, "separator") == 0) {
    return "---";
  }
  return "";
}

int menu(const char* name, const char* path, const char* click_label) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const std::string menu = menu_path(bus, name, path);
  GVariant* reply = call(bus, name, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  GVariant* layout = g_variant_get_child_value(reply, 1);
  int target = -1;
  walk(layout, 0, [&](int depth, int id, GVariant* properties) {
    const std::string label = label_of(properties);
    gint32 toggle = 0;
    const bool checked = g_variant_lookup(properties, "toggle-state", "i", &toggle) && toggle == 1;
    if (click_label == nullptr) {
      std::printf("%d %s%s\n", depth, label.c_str(), checked ? " [checked]" : "");
    } else if (label == click_label && target < 0) {
      target = id;
    }
  });
  if (click_label != nullptr) {
    if (target < 0) {
      std::fprintf(stderr, "no item labelled %s\n", click_label);
      return 1;
    }
    g_variant_unref(call(bus, name, menu.c_str(), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", target, "clicked", g_variant_new_int32(0), 0u),
                         true));
  }
  return 0;
}

// A window's title as the window manager and a screen reader read it: _NET_WM_NAME (UTF-8),
// else WM_NAME; none when it has neither.
std::optional<std::string> title_of(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 4096, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    std::string title(reinterpret_cast<const char*>(data), items);
    XFree(data);
    if (type == utf8) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
  std::string title(name);
  XFree(name);
  return title;
}

Window find_window(Display* display, const char* title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  bool found_shown = false;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  // A shown window is preferred: a hidden one may carry the same title (a tray icon's).
  for (unsigned i = 0; i < count && !found_shown; ++i) {
    if (title_of(display, children[i]) == title) {
      XWindowAttributes attributes{};
      found_shown = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable;
      if (found == 0 || found_shown) found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Without a window manager the top-level windows are the root's children, which XQueryTree
// lists from the bottom of the stack to its top.
int stacking() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        if (const auto title = title_of(display, children[i])) std::printf("%s\n", title->c_str());
      }
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return 0;
}

int count_shown(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int shown = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable && title_of(display, children[i]) == title) {
        ++shown;
      }
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  std::printf("%d\n", shown);
  return 0;
}

// A system tray as an XEmbed panel keeps one: it owns the screen's tray selection, tells the
// clients waiting for a tray, and takes each icon that asks to dock into a window of its own
// in the top right corner, where a click reaches it.
int xembed_tray() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  constexpr int icon_size = 24;
  const std::string selection_name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom selection = XInternAtom(display, selection_name.c_str(), False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, screen);
  const Window tray = XCreateWindow(display, root, width - 4 * icon_size, 0, 4 * icon_size,
                                    icon_size, 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display, tray);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  if (XGetSelectionOwner(display, selection) != tray) return 1;
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = manager;
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(tray);
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
  XFlush(display);
  std::printf("manager\n");
  std::fflush(stdout);
  int docked = 0;
  while (true) {
    XEvent event{};
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode ||
        event.xclient.data.l[1] != 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
      continue;
    }
    const auto icon = static_cast<Window>(event.xclient.data.l[2]);
    const int x = docked++ * icon_size;
    XReparentWindow(display, icon, tray, x, 0);
    XResizeWindow(display, icon, icon_size, icon_size);
    XMapWindow(display, icon);
    XSync(display, False);
    std::printf("dock %d %d\n", width - 4 * icon_size + x + icon_size / 2, icon_size / 2);
    std::fflush(stdout);
  }
}

int window_command(const std::string& command, const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window = find_window(display, title);
  if (window == 0) {
    XCloseDisplay(display);
    return 0;
  }
  if (command == "mapped") {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    std::printf("%d\n", attributes.map_state == IsViewable ? 1 : 0);
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "watch") return watch();
  if (command == "menu" && argc == 4) return menu(argv[2], argv[3], nullptr);
  if (command == "click" && argc == 5) return menu(argv[2], argv[3], argv[4]);
  if ((command == "mapped" || command == "close") && argc == 3)
    return window_command(command, argv[2]);
  if (command == "stacking" && argc == 2) return stacking();
  if (command == "count" && argc == 3) return count_shown(argv[2]);
  if (command == "xembed-tray" && argc == 2) return xembed_tray();
  std::fprintf(
      stderr,
      "usage: desktop_probe watch|menu|click|mapped|close|stacking|count|xembed-tray ...\n");
  return 2;
}
