/*
 * Implements the application's shell on GTK 3 and WebKitGTK: hidden windows each hosting a web
 * page, plus tray, shortcuts, signals and the main loop. Windows are found by label, and a page
 * sends commands through a script message that reaches the dispatcher with its window's label,
 * while events go back as scripts run in the pages. Calls from other threads cross over through
 * the main queue, which closes when the program ends. Positions and sizes are physical pixels at
 * the interface and logical pixels inside GTK, so they are scaled on the way in and out.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <cmath>
#include <utility>

#include "shell/gtk/desktop_tray.hpp"
#include "shell/gtk/global_shortcuts.hpp"
#include "shell/gtk/notice_window.hpp"
#include "shell/gtk/page_protocol.hpp"
#include "shell/gtk/pointer_motion.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/update_restart.hpp"
#include "shell/gtk/url_opener.hpp"
#include "shell/gtk/window_shape.hpp"
#include "shell/page_assets.hpp"
#include "shell/page_origin.hpp"
#include "shell/update_install.hpp"
#include "shell/window_events.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace brisel::shell::gtk {

namespace {

std::string missing_window(std::string_view label) {
  return "window not found: " + std::string(label);
}

// GDK gives monitor geometry in logical pixels; multiplying by the integer scale makes it
// physical, so 1920x1080 at scale 2 becomes 3840x2160. Negative sizes become 0 before the cast,
// which would otherwise wrap them to huge unsigned values.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  auto position = [scale](int x, int y) { return PhysicalPosition{x * scale, y * scale}; };
  auto size = [scale](int w, int h) {
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * scale)),
                        static_cast<std::uint32_t>(std::max(0, h * scale))};
  };
  return Monitor{
      .bounds = {position(geometry.x, geometry.y), size(geometry.width, geometry.height)},
      .work_area = {position(work.x, work.y), size(work.width, work.height)},
      .scale_factor = static_cast<double>(scale)};
}

GdkMonitor* primary_or_first(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may have no monitor marked as primary; the first one stands in, and the result is
  // null only when GDK reports no monitor.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

}  // namespace

// The order of setup matters: the web context and its page scheme come before the windows, because
// creating a window may load its page at once, and the X11 helpers come after them. The
// constructing thread is recorded as the main thread, and on_main_thread() compares against it.
GtkShell::GtkShell(const AppManifest& manifest, Dispatch dispatch, LastWords last_words)
    : manifest_(manifest),
      dispatch_(std::move(dispatch)),
      last_words_(std::move(last_words)),
      main_thread_(std::this_thread::get_id()),
      autostart_(Autostart::for_current_user()) {
  context_ = webkit_web_context_new();
  // The pages come from memory: no page or resource cache is worth keeping.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(
      context_, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        // The assets are looked up through the shell at each request, so the shell must outlive
        // the web context's use of this callback.
        serve_scheme_request(request, *static_cast<GtkShell*>(self)->manifest_.assets);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (!manifest_.default_window_icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const auto& png = manifest_.default_window_icon_png;
    // The icon is set only when both the write and the close succeed, since the loader has a
    // finished image only then. The loader owns the pixbuf, and GTK takes its own reference before
    // the loader is released.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }

  // Before the windows: a transparent one takes its shape from whether the screen composites.
  compositor_ = std::make_unique<CompositorWatch>([this] {
    for (const auto& [label, page] : windows_) reshape(*page);
  });
  for (const auto& config : manifest_.windows) {
    if (config.create) create_window(config);
  }

  GdkDisplay* display = gdk_display_get_default();
  // On a display that is not X11 the helpers made here stay null, which is why shortcut and
  // pointer calls elsewhere test them first.
  if (GDK_IS_X11_DISPLAY(display)) {
    shortcuts_ = std::make_unique<GlobalShortcuts>(gdk_x11_display_get_xdisplay(display),
                                                   [this](std::uint32_t id, ShortcutState state) {
                                                     if (shortcut_handler_)
                                                       shortcut_handler_(id, state);
                                                   });
    pointer_motion_ = std::make_unique<PointerMotionWatch>(gdk_x11_display_get_xdisplay(display));
    g_signal_connect(gdk_display_get_default_screen(display), "monitors-changed",
                     G_CALLBACK(&GtkShell::on_monitors_changed), this);
    // A filter on the null window sees the events of every window, including the key events that
    // grabs deliver for the root window.
    gdk_window_add_filter(nullptr, &GtkShell::on_x_event, this);
    display_loss_ = std::make_unique<DisplayLoss>([this] {
      if (last_words_) last_words_();
    });
  }
  // The signals arrive as main loop events, so exit() runs as ordinary code here and not inside a
  // signal handler. SIGTERM, number 15, gives exit status 143.
  exit_signals_ =
      std::make_unique<ExitSignals>([this](int signal) { exit(ExitSignals::exit_status(signal)); });
}

GtkShell::~GtkShell() {
  // Closures still queued may name windows: they go first, without running.
  main_queue_.close();
  exit_signals_.reset();
  // The shortcuts' presence also records that the filter and the monitor signal were connected.
  // Both are disconnected before the objects their callbacks use are destroyed.
  if (shortcuts_) {
    gdk_window_remove_filter(nullptr, &GtkShell::on_x_event, this);
    g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(gdk_display_get_default()),
                                         this);
  }
  shortcuts_.reset();
  pointer_motion_.reset();
  tray_.reset();
  // The notice is a child of the main window and is taken down while that window still exists.
  take_back_tray_notice();
  compositor_.reset();
  for (auto& [label, page] : windows_) {
    // Signal handlers hold raw pointers to the PageWindow objects, so the widgets are destroyed
    // first and the map is cleared after.
    gtk_widget_destroy(GTK_WIDGET(page->window));
  }
  windows_.clear();
  g_object_unref(context_);
  // This goes last, so that a connection lost during the teardown above still ends in the last
  // words.
  display_loss_.reset();
}

// Builds a hidden window from its configuration and adds it to the map under its label. The
// PageWindow lives on the heap, so the raw pointers given to signal handlers stay valid when its
// owner moves into the map at the end.
void GtkShell::create_window(const WindowConfig& config) {
  auto page = std::make_unique<PageWindow>();
  page->shell = this;
  page->label = config.label;
  page->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = page->window;
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.size.width),
                              static_cast<int>(config.size.height));
  // Without a minimum in the configuration no hint is set, and GTK's own minimum for the content
  // applies.
  if (config.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_size->width);
    hints.min_height = static_cast<int>(config.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!config.resizable) {
    // A fixed size that the core may still change: the size request sets it, no user resize.
    gtk_widget_set_size_request(GTK_WIDGET(window), static_cast<int>(config.size.width),
                                static_cast<int>(config.size.height));
  }
  gtk_window_set_resizable(window, config.resizable);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  // These two differ: the first decides whether the window takes the focus as it appears, the
  // second whether it can have the focus at all. show_application() later reads the second to skip
  // panels.
  gtk_window_set_focus_on_map(window, config.focus);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_deletable(window, config.closable);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    // A screen without an RGBA visual leaves the window on its default visual, and it is created
    // all the same.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    }
    // GTK would otherwise paint the theme's background over the transparent parts.
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure_event),
                     page.get());
  }

  g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::on_delete_event), page.get());
  // Set before load_page() and before the window is realized, as loading and reshaping both read
  // it. It points into the manifest's window list, so that list must not change while the window
  // exists.
  page->config = &config;
  if (!loads_when_first_shown(config)) load_page(*page);
  // The window exists from here on, hidden, as a native window the core can query and place.
  gtk_widget_realize(GTK_WIDGET(window));
  windows_.emplace(config.label, std::move(page));
}

// The windows that take the focus when shown (main, scratchpad) are opened by the user, and
// many users never open them in a session: their pages cost the web process memory only from
// the first show on. A page that loads later reads the whole state on load, so the events it
// missed are covered. The panels (overlay, bar) load at once: the core shows them without warning
// and their pages must answer at once.
bool GtkShell::loads_when_first_shown(const WindowConfig& config) { return config.focus; }

// Gives a window its web view, once: further calls return at the first line, so show_window() and
// focus_window() can call it each time. Handlers are connected before the load starts, so that no
// early message or process end is missed.
void GtkShell::load_page(PageWindow& page) {
  if (page.view != nullptr) return;
  const WindowConfig& config = *page.config;
  page.content = webkit_user_content_manager_new();
  // The name registered here is the one pages post to, and the signal below carries it as its
  // detail; the two must stay the same.
  webkit_user_content_manager_register_script_message_handler_with_reply(page.content, "brisel",
                                                                         nullptr);
  g_signal_connect(page.content, "script-message-with-reply-received::brisel",
                   G_CALLBACK(&GtkShell::on_script_message), &page);
  // All pages share one web process: a view related to the first one joins its process.
  page.view = WEBKIT_WEB_VIEW(first_view_ == nullptr
                                  ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                 "user-content-manager", page.content, nullptr)
                                  : g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                                 "user-content-manager", page.content, nullptr));
  // Later views take their web context from this one as well as its process. The pointer stays
  // good because windows are destroyed only in the destructor.
  if (first_view_ == nullptr) first_view_ = page.view;
  WebKitSettings* settings = webkit_web_view_get_settings(page.view);
  // These settings keep file pages from reading other files or other origins, and scripts from
  // opening windows unasked.
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef BRISEL_TEST_PAGES
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    // A web view paints an opaque background by default, which would hide the window's
    // transparency.
    webkit_web_view_set_background_color(page.view, &clear);
  }
  keep_view_on_own_pages(page.view);
  g_signal_connect(page.view, "web-process-terminated",
                   G_CALLBACK(&GtkShell::on_web_process_terminated), &page);
  // The container takes over the new view's floating reference, so destroying the window also
  // drops the view.
  gtk_container_add(GTK_CONTAINER(page.window), GTK_WIDGET(page.view));
  gtk_widget_show(GTK_WIDGET(page.view));

  const std::string uri = std::string(page_origin) + "/" + config.url;
  webkit_web_view_load_uri(page.view, uri.c_str());
}

void GtkShell::set_single_instance(std::unique_ptr<SingleInstance> guard) {
  single_instance_ = std::move(guard);
}

int GtkShell::run() {
  // An exit asked for before the loop runs (a failed start) ends it before it begins.
  if (!quit_requested_) {
    // exit() reads this flag to decide whether there is a loop to quit; calling gtk_main_quit()
    // outside a loop would be an error.
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  main_queue_.close();
  // The program is ending: a launch from now on starts a new instance instead of knocking here.
  if (single_instance_) single_instance_->release();
  return exit_code_;
}

// Returns null for an unknown label. The pointer is borrowed from the map and must not be kept
// past the window's life.
const GtkShell::PageWindow* GtkShell::find(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

GtkShell::PageWindow* GtkShell::find(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

// Runs the body on the labelled window, or returns the missing-window error without running it.
// The body's return type must therefore be an expected with a string error. It gets a const
// PageWindow, so methods that change the page's own state call find() directly.
template <class F>
auto GtkShell::with_window(std::string_view label, F body) const
    -> std::invoke_result_t<F, const PageWindow&> {
  const auto* page = find(label);
  if (page == nullptr) return std::unexpected(missing_window(label));
  return body(*page);
}

double GtkShell::scale_of(const PageWindow& page) const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(page.window));
}

bool GtkShell::has_window(std::string_view label) const { return find(label) != nullptr; }

// The page is loaded before the window appears, since a window that loads late has no view until
// now. The move comes after the show, because a place given while hidden may be lost when the
// window is mapped.
ShellResult GtkShell::show_window(std::string_view label) {
  PageWindow* page = find(label);
  if (page == nullptr) return std::unexpected(missing_window(label));
  load_page(*page);
  gtk_widget_show(GTK_WIDGET(page->window));
  move_where_placed_while_hidden(*page);
  return {};
}

void GtkShell::move_where_placed_while_hidden(PageWindow& page) {
  // The remembered point is cleared as it is read. Were it kept, each later show would pull the
  // window back from wherever the user had dragged it since.
  if (const auto position = std::exchange(page.position_while_hidden, std::nullopt)) {
    gtk_window_move(page.window, position->x, position->y);
  }
}

ShellResult GtkShell::hide_window(std::string_view label) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    // The window and its page live on while hidden, so a later show brings the page back without a
    // new load.
    gtk_widget_hide(GTK_WIDGET(page.window));
    return {};
  });
}

ShellResult GtkShell::unminimize_window(std::string_view label) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    gtk_window_deiconify(page.window);
    return {};
  });
}

ShellResult GtkShell::focus_window(std::string_view label) {
  PageWindow* page = find(label);
  if (page == nullptr) return std::unexpected(missing_window(label));
  load_page(*page);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(page->window));
  // Window managers may refuse focus to a request with no real timestamp, as a guard against focus
  // stealing. The X server's current time makes the request count as fresh; on other displays
  // GDK's placeholder has to do.
  const guint32 time = gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)
                           ? gdk_x11_get_server_time(gdk_window)
                           : GDK_CURRENT_TIME;
  gtk_window_present_with_time(page->window, time);
  move_where_placed_while_hidden(*page);
  // The label is copied into a new string before the assignment, which matters because
  // show_application() passes front_window_ itself as the label.
  front_window_ = std::string(label);
  return {};
}

ShellValue<bool> GtkShell::is_visible(std::string_view label) const {
  return with_window(label, [&](const PageWindow& page) -> ShellValue<bool> {
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(page.window)));
  });
}

ShellValue<bool> GtkShell::is_focused(std::string_view label) const {
  return with_window(label, [&](const PageWindow& page) -> ShellValue<bool> {
    return static_cast<bool>(gtk_window_is_active(page.window));
  });
}

// The window's outer rectangle in logical pixels, frame included once it is mapped.
GdkRectangle GtkShell::outer_frame(const PageWindow& page) const {
  GdkRectangle frame{};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(page.window));
  // Without a native window GTK's own idea of position and size is used, and that has no frame in
  // it.
  if (gdk_window != nullptr) {
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_position(page.window, &frame.x, &frame.y);
    gtk_window_get_size(page.window, &frame.width, &frame.height);
  }
  return frame;
}

ShellValue<PhysicalPosition> GtkShell::outer_position(std::string_view label) const {
  return with_window(label, [&](const PageWindow& page) -> ShellValue<PhysicalPosition> {
    const double scale = scale_of(page);
    const GdkRectangle frame = outer_frame(page);
    // Logical to physical: a frame at x 100 on a scale 2 monitor is reported at 200.
    return PhysicalPosition{static_cast<std::int32_t>(std::lround(frame.x * scale)),
                            static_cast<std::int32_t>(std::lround(frame.y * scale))};
  });
}

ShellValue<PhysicalSize> GtkShell::outer_size(std::string_view label) const {
  return with_window(label, [&](const PageWindow& page) -> ShellValue<PhysicalSize> {
    const double scale = scale_of(page);
    const GdkRectangle frame = outer_frame(page);
    return PhysicalSize{static_cast<std::uint32_t>(std::lround(frame.width * scale)),
                        static_cast<std::uint32_t>(std::lround(frame.height * scale))};
  });
}

ShellResult GtkShell::set_position(std::string_view label, PhysicalPosition position) {
  PageWindow* page = find(label);
  if (page == nullptr) return std::unexpected(missing_window(label));
  const double scale = scale_of(*page);
  // Dividing can leave a half pixel, which rounds away from zero: physical 301 at scale 2 is 150.5
  // and becomes 151. Reading the position back then gives 302.
  const GdkPoint point{static_cast<int>(std::lround(position.x / scale)),
                       static_cast<int>(std::lround(position.y / scale))};
  gtk_window_move(page->window, point.x, point.y);
  // The move above is asked for in either case; a hidden window also keeps the point, and the next
  // show or focus repeats the move. A second call while hidden replaces the first point.
  if (!gtk_widget_get_visible(GTK_WIDGET(page->window))) page->position_while_hidden = point;
  return {};
}

ShellResult GtkShell::set_size(std::string_view label, PhysicalSize size) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    const double scale = scale_of(page);
    // The physical size becomes logical here, and the rounding is left to set_logical_size().
    return set_logical_size(label, size.width / scale, size.height / scale);
  });
}

ShellResult GtkShell::set_logical_size(std::string_view label, double width, double height) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    // GTK sizes a window that is not resizable from its size request and ignores a plain resize,
    // so the request has to change too. For a resizable window a request would become a minimum
    // the user could not shrink below.
    if (!gtk_window_get_resizable(page.window)) {
      gtk_widget_set_size_request(GTK_WIDGET(page.window), w, h);
    }
    gtk_window_resize(page.window, w, h);
    return {};
  });
}

ShellResult GtkShell::set_window_title(std::string_view label, std::string_view title) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    // GTK needs a terminated string, which a string_view does not promise.
    gtk_window_set_title(page.window, std::string(title).c_str());
    return {};
  });
}

ShellResult GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    GtkWidget* widget = GTK_WIDGET(page.window);
    if (ignore) {
      // An empty input region lets clicks fall through to whatever lies beneath, while a null
      // region in the other branch restores input over the whole window. GTK keeps its own copy,
      // so the region is freed here.
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(widget, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(widget, nullptr);
    }
    return {};
  });
}

ShellResult GtkShell::configure_panel(std::string_view label, PanelKind kind) {
  return with_window(label, [&](const PageWindow& page) -> ShellResult {
    GtkWindow* window = page.window;
    // Above ordinary windows, on every workspace, out of the task bar and window cycling, and
    // never given the keyboard focus, so the application being dictated into keeps it.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    // The overlay lets all pointer input through and is done here. The other kind stays clickable
    // and asks for motion events, so that its page can follow the pointer.
    if (kind == PanelKind::overlay) {
      return set_ignore_cursor_events(label, true);
    }
    gtk_widget_add_events(GTK_WIDGET(window), GDK_POINTER_MOTION_MASK);
    return {};
  });
}

ShellValue<Monitor> GtkShell::current_monitor(std::string_view label) const {
  return with_window(label, [&](const PageWindow& page) -> ShellValue<Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(page.window));
    // A window that has no native window yet cannot be located, so it counts as being on the
    // primary monitor.
    GdkMonitor* monitor = gdk_window != nullptr
                              ? gdk_display_get_monitor_at_window(display, gdk_window)
                              : primary_or_first(display);
    if (monitor == nullptr) return std::unexpected(std::string("no monitor"));
    return monitor_of(monitor);
  });
}

ShellValue<Monitor> GtkShell::monitor_from_point(PhysicalPosition point) const {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    const Monitor monitor = monitor_of(gdk_display_get_monitor(display, i));
    const auto& [origin, size] = monitor.bounds;
    // The right and bottom edges are exclusive, so neighbours do not both claim a point: with
    // monitors from 0 to 1919 and from 1920 on, x 1920 belongs to the second. The sizes are
    // widened to 64 bits to keep unsigned arithmetic out of comparisons with negative origins.
    if (point.x >= origin.x && point.y >= origin.y &&
        point.x < origin.x + static_cast<std::int64_t>(size.width) &&
        point.y < origin.y + static_cast<std::int64_t>(size.height)) {
      return monitor;
    }
  }
  // Monitors of different sizes leave gaps in the layout, so a point between them is an ordinary
  // error for callers to handle.
  return std::unexpected(std::string("no monitor at that point"));
}

ShellValue<Monitor> GtkShell::primary_monitor() const {
  GdkMonitor* monitor = primary_or_first(gdk_display_get_default());
  if (monitor == nullptr) return std::unexpected(std::string("no monitor"));
  return monitor_of(monitor);
}

ShellValue<PhysicalPosition> GtkShell::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected(std::string("no pointer"));
  int x = 0;
  int y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // The scale comes from the monitor under the pointer, so logical (1000, 500) on a scale 2
  // monitor is reported as (2000, 1000). With no monitor there the scale counts as 1.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

bool GtkShell::notify_pointer_motion(std::function<void()> moved) {
  // Returns false when there is no X11 watch, and the callback is then dropped without running.
  return pointer_motion_ && pointer_motion_->arm(std::move(moved));
}

void GtkShell::show_application() {
  // The shown windows that take the focus come forward, the one focused last on top again, so
  // that bringing the application forward never buries the window the user asked for.
  bool front_shown = false;
  for (const auto& [label, page] : windows_) {
    // Hidden windows stay hidden, and windows that refuse focus, such as the panels, are left
    // where they are.
    if (!gtk_widget_get_visible(GTK_WIDGET(page->window)) ||
        !gtk_window_get_accept_focus(page->window)) {
      continue;
    }
    // The front window is held back until the others have been presented. With main and scratchpad
    // both shown and scratchpad focused last, main is raised first and scratchpad ends on top,
    // whatever the map's order.
    if (label == front_window_) {
      front_shown = true;
    } else {
      gtk_window_present(page->window);
    }
  }
  if (front_shown) {
    (void)focus_window(front_window_);
  }
}

// Posting lets any thread ask for a notice, since the window itself must be opened on the main
// thread. The text is moved into the closure, as the caller's copy may be gone by then.
void GtkShell::show_notice(std::string text) {
  post_to_main(
      [this, text = std::move(text)] { open_notice_window(manifest_.product.product_name, text); });
}

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void GtkShell::post_to_main(std::function<void()> closure) { main_queue_.post(std::move(closure)); }

// Sends one event to the pages of all windows by running a small script in each. The script first
// tests that the page has its receiver, so a page that has not set it up skips the event. No
// completion callback is passed, so success means the event was handed over, not that a page took
// it.
ShellResult GtkShell::emit(std::string_view event, std::string_view payload_json) {
  // Event and payload travel as JSON strings, so nothing in them is ever read as script.
  std::string script = "window.__BRISEL_EVENT__&&window.__BRISEL_EVENT__(" +
                       support::json_quote(event) + "," + support::json_quote(payload_json) + ")";
  auto deliver = [this, script = std::move(script)] {
    for (const auto& [label, page] : windows_) {
      if (!shows_own_page(page->view)) continue;
      webkit_web_view_evaluate_javascript(page->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  };
  // On the main thread the event goes out before the call returns; from another thread it waits
  // its turn in the queue and is dropped if the queue closes first.
  if (on_main_thread()) {
    deliver();
  } else {
    post_to_main(std::move(deliver));
  }
  return {};
}

#ifdef BRISEL_TEST_PAGES
// The label and script are copied into the closure because it runs later on the main thread. The
// window is looked up only then, and an unknown label or a page that is not the window's own ends
// the call silently.
void GtkShell::run_page_script(std::string_view label, std::string script) {
  post_to_main([this, label = std::string(label), script = std::move(script)] {
    const auto found = windows_.find(label);
    if (found == windows_.end() || !shows_own_page(found->second->view)) return;
    webkit_web_view_evaluate_javascript(found->second->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}
#endif

bool GtkShell::has_tray() const { return tray_ != nullptr; }

// Makes the tray and gives it its first menu. On failure an existing tray stays as it was, since
// the member is replaced only after success.
ShellResult GtkShell::create_tray(const TrayMenu& menu) {
  auto tray = DesktopTray::create(
      "brisel", manifest_.product.product_name,
      [this](const std::string& id) {
        // The handler is looked up at each click, so one set after the tray was made still takes
        // effect.
        if (tray_handler_) tray_handler_(id);
      },
      [this] { stand_in_for_tray(); }, [this] { take_back_tray_notice(); });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  tray_->set_menu(menu);
  return {};
}

void GtkShell::stand_in_for_tray() {
  constexpr std::string_view main = "main";
  (void)unminimize_window(main);
  (void)show_window(main);
  (void)focus_window(main);
  // Focusing main above made it the front window, so this raises the other shown windows and then
  // puts main back on top.
  show_application();
  if (tray_notice_shown_) return;
  // The flag is not cleared when the notice goes, so a desktop that loses its tray repeatedly
  // shows the main window each time but the notice once.
  tray_notice_shown_ = true;
  const std::string notice = state::t("notice.noTray");
  support::log_line("no tray on this desktop: " + notice);
  const PageWindow* page = find(main);
  // The text goes through "%s", so a percent sign in a translation is not read as a format. The
  // dialog is shown without a nested loop, so this call returns at once.
  GtkWidget* dialog = gtk_message_dialog_new(page != nullptr ? page->window : nullptr,
                                             GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", notice.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), manifest_.product.product_name.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Cleared when the dialog goes, however it goes.
  tray_notice_ = dialog;
  // GLib sets the pointer to null when the dialog is destroyed, by its button, with its parent or
  // from take_back_tray_notice(). Without it the next call there would destroy a dead widget.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&tray_notice_));
  gtk_widget_show(dialog);
}

// The tray is back: the notice that said it is missing is wrong now. The main window stays: the
// user may be at work in it.
void GtkShell::take_back_tray_notice() {
  // With no notice open this does nothing, so the destructor and the tray's return can both call
  // it.
  if (tray_notice_ != nullptr) gtk_widget_destroy(tray_notice_);
}

ShellResult GtkShell::set_tray_menu(const TrayMenu& menu) {
  if (!tray_) return std::unexpected(std::string("the tray icon does not exist"));
  tray_->set_menu(menu);
  return {};
}

ShortcutResult GtkShell::register_shortcut(const Hotkey& hotkey) {
  // Without an X11 display the caller gets a fault of its own, apart from those for a taken,
  // duplicate or missing key.
  if (!shortcuts_) return std::unexpected(state::ShortcutFault::unavailable);
  return shortcuts_->register_hotkey(hotkey);
}

ShellResult GtkShell::unregister_shortcut(const Hotkey& hotkey) {
  if (!shortcuts_) return std::unexpected(std::string("global shortcuts need an X11 display"));
  return shortcuts_->unregister_hotkey(hotkey);
}

void GtkShell::unregister_all_shortcuts() {
  if (shortcuts_) shortcuts_->unregister_all();
}

ShellResult GtkShell::open_url(std::string_view url) { return open_with_default_handler(url); }

ShellResult GtkShell::set_launch_at_login(bool enabled) {
  return enabled ? autostart_.enable() : autostart_.disable();
}

bool GtkShell::launch_at_login() const { return autostart_.is_enabled(); }

std::expected<void, state::InstallError> GtkShell::install_update(std::string_view package) {
  // The package is put in place of the same executable path that restart() later starts, so the
  // two calls belong together in that order.
  return install_executable(executable_, package);
}

state::InstallError GtkShell::restart() {
  // exec skips the end of run(): what must not outlive the process happens here.
  if (last_words_) last_words_();
  if (before_restart_) before_restart_();
  // The guard is lent as a plain pointer, null when none was set, and stays owned here. A
  // successful exec does not return, so the returned value describes a failure, reached after both
  // callbacks have run.
  return restart_into(executable_, single_instance_.get());
}

void GtkShell::exit(int code) {
  // Nothing queued runs any more, and whoever waits for the main thread is released now, also
  // when the request comes in the same pass as this one.
  main_queue_.close();
  // With an exit(0) from the menu followed by a SIGTERM, the second call closes the queue again
  // and leaves the code at 0.
  if (quit_requested_) {
    return;  // the first way out decides the exit code
  }
  quit_requested_ = true;
  exit_code_ = code;
  // Before the loop starts only the flag and the code are set; run() then skips the loop and
  // returns this code.
  if (loop_running_) {
    gtk_main_quit();
  }
}

// Adds the commands pages call on the window system itself. Each answer is JSON text, hence the
// plain "null" where there is nothing to return.
void GtkShell::add_shell_commands(IpcDispatcher& dispatcher) {
  dispatcher.add_shell_command("plugin:event|listen", [this](const CommandCall&) -> CommandResult {
    // A listener only gets a number of its own and nothing is stored, because emit() sends events
    // to every window anyway. That is also why unlisten has nothing to undo.
    return std::to_string(next_listener_id_++);
  });
  dispatcher.add_shell_command("plugin:event|unlisten",
                               [](const CommandCall&) -> CommandResult { return "null"; });
  dispatcher.add_shell_command(
      "plugin:window|start_dragging", [this](const CommandCall& call) -> CommandResult {
        // The window comes from the call's origin and not from an argument, so a page can drag
        // only the window it lives in.
        return with_window(call.origin.window_label, [](const PageWindow& page) -> CommandResult {
          GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
          GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
          int x = 0;
          int y = 0;
          if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
          // The drag is started for button 1 at the pointer's root position, both of which the
          // window manager needs to take over the move. With no pointer device it starts from (0,
          // 0).
          gtk_window_begin_move_drag(page.window, 1, x, y, GDK_CURRENT_TIME);
          return "null";
        });
      });
  dispatcher.add_shell_command(std::string(set_shape_command),
                               [this](const CommandCall& call) { return set_shape(call); });
  dispatcher.add_shell_command(
      "plugin:window|internal_toggle_maximize", [this](const CommandCall& call) -> CommandResult {
        return with_window(call.origin.window_label, [](const PageWindow& page) -> CommandResult {
          // The state is read from GTK at each call, so a window the user maximized in another way
          // toggles correctly.
          if (gtk_window_is_maximized(page.window)) {
            gtk_window_unmaximize(page.window);
          } else {
            gtk_window_maximize(page.window);
          }
          return "null";
        });
      });
}

// The web process can end under a page (a crash, or the kernel ending it for memory): the page
// would stay blank and deaf to the core for the rest of the session. It loads again in a new
// process, which reads the whole state on load like any page that loads late. A process that
// ends within a while of each load, whether before the load finished or once the page ran, is
// brought down by the page itself: after a few loads in a row the page stays as it is.
void GtkShell::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer page) {
  auto& window = *static_cast<PageWindow*>(page);
  // A process ended on purpose through WebKit's own API is not a crash, so nothing is loaded
  // again.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const std::int64_t now = g_get_monotonic_time();
  // The monotonic clock is used so that a changed system time cannot reset the count. A page that
  // ran for at least steady_run_us since its last reload starts again from 0; quicker ends add up
  // until max_reloads. The count belongs to the window, though the pages share one process and may
  // all end together.
  if (now - window.reloaded_at >= steady_run_us) window.reloads_in_a_row = 0;
  if (window.reloads_in_a_row == max_reloads) {
    support::log_line("page " + window.label +
                      ": its web process ended again soon after it loaded; left as it is");
    return;
  }
  ++window.reloads_in_a_row;
  window.reloaded_at = now;
  support::log_line("page " + window.label + ": its web process ended; loading it again");
  webkit_web_view_reload(view);
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  const auto* page = static_cast<const PageWindow*>(data);
  GtkShell& shell = *page->shell;
  // The origin is built from the window's own record and the view's present page, not from
  // anything in the message, so a page cannot speak in another window's name.
  receive_script_message(message, reply, CallOrigin{page->label, shows_own_page(page->view)}, shell,
                         shell.dispatch_);
  return TRUE;
}

gboolean GtkShell::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  const auto* page = static_cast<const PageWindow*>(data);
  // The decision depends on the window's label. Returning TRUE below stops GTK's default, which
  // would destroy the window and leave the map with a dangling pointer.
  if (on_window_event(page->label, WindowEvent::close_requested) ==
      WindowEventOutcome::hide_instead_of_close) {
    gtk_widget_hide(widget);
  }
  // No window is ever destroyed: the overlay and the bar stay for the core to show again.
  return TRUE;
}

// A transparent window's shape is cut to its size: one that grows is shaped again from its
// page's boxes, so that nothing it draws in the new part stays cut away.
gboolean GtkShell::on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  // Configure events also come for plain moves, which leave the area equal and cost nothing here.
  // A window not shaped before has no area stored, which differs from any real one, so its first
  // event shapes it.
  if (page->shaped_area != area_of(*page)) page->shell->reshape(*page);
  return FALSE;
}

GdkFilterReturn GtkShell::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  // Shortcuts are asked first. An event that one of the two takes is removed, so GDK does not also
  // deliver it to a widget.
  if (self->shortcuts_ && self->shortcuts_->handle_event(*event)) {
    return GDK_FILTER_REMOVE;
  }
  if (self->pointer_motion_ && self->pointer_motion_->handle_event(*event)) {
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void GtkShell::reshape(PageWindow& page) const {
  // The compositor's callback passes every window here, so opaque ones are turned away.
  if (!page.config->transparent) return;
  // The area is stored before the shape is applied, as on_configure_event() compares against it to
  // tell whether the shape is out of date.
  page.shaped_area = area_of(page);
  apply_window_shape(GTK_WIDGET(page.window),
                     window_shape(compositor_->composited(), page.drawn, *page.shaped_area));
}

// The window's size now, in logical pixels: its X window's once it has one (as the last
// configure event gave it), else the size it will open at.
WindowArea GtkShell::area_of(const PageWindow& page) {
  // The native window's size is preferred because it follows resizes by the window manager, while
  // GTK's value serves until the window is realized.
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(page.window))) {
    return {gdk_window_get_width(window), gdk_window_get_height(window)};
  }
  WindowArea area;
  gtk_window_get_size(page.window, &area.width, &area.height);
  return area;
}

// A transparent window's page tells what it draws, whenever that changes.
CommandResult GtkShell::set_shape(const CommandCall& call) {
  PageWindow* page = find(call.origin.window_label);
  if (page == nullptr) return std::unexpected(missing_window(call.origin.window_label));
  if (!page->config->transparent) {
    return std::unexpected("window " + page->label + " is not transparent");
  }
  auto boxes = shape_boxes_argument(call);
  if (!boxes) return std::unexpected(boxes.error());
  // Pages may report the same boxes repeatedly; equal ones skip the work of building and applying
  // a shape.
  if (page->drawn != *boxes) {
    page->drawn = std::move(*boxes);
    reshape(*page);
  }
  return "null";
}

void GtkShell::on_monitors_changed(GdkScreen*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // A new monitor layout can put a different monitor under a pointer that has not moved, so it is
  // treated like a movement.
  if (self->pointer_motion_) self->pointer_motion_->fire();
}

}  // namespace brisel::shell::gtk
