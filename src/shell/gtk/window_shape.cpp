/*
 * Converts rectangles into a cairo region for a window's shape, and relays the screen's
 * compositing changes to a callback.
 */
#include "shell/gtk/window_shape.hpp"

#include <utility>
#include <vector>

namespace brisel::shell::gtk {

Region shape_region(std::span<const ShapeRect> rects) {
  std::vector<cairo_rectangle_int_t> areas;
  areas.reserve(rects.size());
  for (const auto& rect : rects) areas.push_back({rect.x, rect.y, rect.width, rect.height});
  return Region(cairo_region_create_rectangles(areas.data(), static_cast<int>(areas.size())));
}

void apply_window_shape(GtkWidget* window, const std::optional<std::vector<ShapeRect>>& shape) {
  // No shape and an empty list differ: null removes the shape, while an empty list makes an empty
  // region, which leaves nothing of the window visible.
  if (!shape) {
    gtk_widget_shape_combine_region(window, nullptr);
    return;
  }
  gtk_widget_shape_combine_region(window, shape_region(*shape).get());
}

CompositorWatch::CompositorWatch(std::function<void()> changed)
    : screen_(gdk_screen_get_default()), changed_(std::move(changed)) {
  // Without a default screen nothing is connected, handler_ stays 0 and composited() answers
  // false.
  if (screen_ != nullptr) {
    handler_ = g_signal_connect(screen_, "composited-changed",
                                G_CALLBACK(&CompositorWatch::on_composited_changed), this);
  }
}

CompositorWatch::~CompositorWatch() {
  // The signal holds a raw pointer to this object, and the screen can outlive it.
  if (handler_ != 0) g_signal_handler_disconnect(screen_, handler_);
}

bool CompositorWatch::composited() const {
  return screen_ != nullptr && gdk_screen_is_composited(screen_) != FALSE;
}

void CompositorWatch::on_composited_changed(GdkScreen*, gpointer self) {
  auto* watch = static_cast<CompositorWatch*>(self);
  if (watch->changed_) watch->changed_();
}

}  // namespace brisel::shell::gtk
