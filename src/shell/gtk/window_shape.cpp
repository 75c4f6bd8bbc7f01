#include "shell/gtk/window_shape.hpp"

#include <utility>

namespace brisel::shell::gtk {

void apply_window_shape(GtkWidget* window, const std::optional<std::vector<ShapeRect>>& shape) {
  if (!shape) {
    gtk_widget_shape_combine_region(window, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  for (const auto& rect : *shape) {
    const cairo_rectangle_int_t area{rect.x, rect.y, rect.width, rect.height};
    cairo_region_union_rectangle(region, &area);
  }
  gtk_widget_shape_combine_region(window, region);
  cairo_region_destroy(region);
}

CompositorWatch::CompositorWatch(std::function<void()> changed)
    : screen_(gdk_screen_get_default()), changed_(std::move(changed)) {
  if (screen_ != nullptr) {
    handler_ = g_signal_connect(screen_, "composited-changed",
                                G_CALLBACK(&CompositorWatch::on_composited_changed), this);
  }
}

CompositorWatch::~CompositorWatch() {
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
