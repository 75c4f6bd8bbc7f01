#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "shell/window_shape.hpp"

namespace brisel::shell::gtk {

struct RegionFree {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using Region = std::unique_ptr<cairo_region_t, RegionFree>;

// The region these rectangles cover, built in one pass: adding them one at a time costs time in
// the square of their number, which a page's largest shapes would make seconds on the main loop.
Region shape_region(std::span<const ShapeRect> rects);

// Gives a window the shape of these rectangles, or takes its shape away (none): the X server
// then shows, and sends the pointer to, only what lies inside it. An input shape of the window's
// own (a click-through window's empty one) stays, and still applies within the shape.
void apply_window_shape(GtkWidget* window, const std::optional<std::vector<ShapeRect>>& shape);

// Whether the default screen has a compositing manager, and a call, from the main loop, each
// time one starts or stops. Main thread only.
class CompositorWatch {
 public:
  explicit CompositorWatch(std::function<void()> changed);
  ~CompositorWatch();
  CompositorWatch(const CompositorWatch&) = delete;
  CompositorWatch& operator=(const CompositorWatch&) = delete;

  [[nodiscard]] bool composited() const;

 private:
  static void on_composited_changed(GdkScreen*, gpointer self);

  GdkScreen* screen_;
  gulong handler_ = 0;
  std::function<void()> changed_;
};

}  // namespace brisel::shell::gtk
