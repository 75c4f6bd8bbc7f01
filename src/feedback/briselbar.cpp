/*
 * Decides whether the bar is shown, how large it is and where it stands, and passes that to the
 * window and its page. update_briselbar is the centre: it settles visibility and size under the
 * state lock, plans the place, sends the view, and then moves, shows or hides the window.
 * Suppression and the panel height are written to the locked state first and then applied through
 * it. The lock is released before such a call, because update_briselbar takes the same mutex
 * again.
 */
#include "feedback/briselbar.hpp"

#include <algorithm>

#include "feedback/pixel_math.hpp"

namespace brisel::feedback {
namespace {

struct BarSize {
  double width;
  double height;
};

constexpr double resting_height = 34;

// A toast needs room for its text and buttons; the expanded bar only exists when it is enabled,
// as tall as its page measured the panel (a hint that wraps, in a long language, takes a line
// more).
BarSize bar_size(const BarState& bar, bool enabled) {
  if (bar.toast) {
    return {400, 100};
  }
  if (bar.hovering && enabled) {
    return {420, bar.panel_height.value_or(hovered_bar_height)};
  }
  return {136, resting_height};
}

constexpr double side_margin_points = 16;
constexpr double bottom_margin_points = 4;

}  // namespace

platform::PhysicalRect bar_placement(const platform::Monitor& monitor, state::BarPosition position,
                                     bool dragging, double width, double height,
                                     std::int32_t drag_x) {
  // Points become physical pixels here. On a work area of 2880 by 1800 at the origin with scale 2,
  // the resting bar of 136 by 34 becomes 272 by 68; centred, it stands at x (2880 - 272) / 2 =
  // 1304 and y 1800 - 68 - 8 = 1724.
  const double scale = monitor.scale_factor;
  const std::int64_t w = scale_rounded(width, scale);
  const std::int64_t h = scale_rounded(height, scale);
  const std::int64_t margin = scale_truncated(side_margin_points, scale);
  const std::int64_t bottom = scale_truncated(bottom_margin_points, scale);
  const std::int64_t area_x = monitor.work_area.position.x;
  const std::int64_t area_y = monitor.work_area.position.y;
  const std::int64_t area_width = monitor.work_area.size.width;
  const std::int64_t area_height = monitor.work_area.size.height;

  const std::int32_t lo = saturate_i32(area_x + margin);
  // std::clamp needs lo <= hi. A toast 400 wide on an area of 400 at scale 1 gives lo 16 and a
  // right limit of -16, which is raised to 16.
  const std::int32_t hi = std::max(lo, saturate_i32(area_x + area_width - w - margin));
  std::int32_t x = lo;
  if (dragging) {
    // drag_x is where the middle of the bar goes, hence the half width.
    x = std::clamp(saturate_i32(std::int64_t{drag_x} - w / 2), lo, hi);
  } else if (position == state::BarPosition::center) {
    x = saturate_i32(area_x + (area_width - w) / 2);
  } else if (position == state::BarPosition::right) {
    x = hi;
  }
  return platform::PhysicalRect{.position = {x, saturate_i32(area_y + area_height - h - bottom)},
                                .size = {static_cast<std::uint32_t>(std::max<std::int64_t>(w, 1)),
                                         static_cast<std::uint32_t>(std::max<std::int64_t>(h, 1))}};
}

std::shared_ptr<Briselbar> Briselbar::create(Services services) {
  return std::shared_ptr<Briselbar>(new Briselbar(std::move(services)));
}

void Briselbar::update_briselbar(bool force) {
  auto& host = services_.host;
  if (!host.window_exists(bar_window)) {
    return;
  }
  const state::Settings settings = services_.app.read_settings();
  bool visible = false;
  bool was_visible = false;
  bool changed = false;
  BarSize size{};
  {
    auto bar = lock_bar_state();
    // Suppression beats everything; otherwise a toast shows the bar even when it is disabled in
    // the settings.
    visible = !bar->suppressed && (settings.briselBar.enabled || bar->toast.has_value());
    size = bar_size(*bar, settings.briselBar.enabled);
    // Compared before the old size is overwritten below; the same holds for was_visible.
    changed = size.width != bar->last_width || size.height != bar->last_height;
    was_visible = bar->visible;
    bar->visible = visible;
    bar->last_width = size.width;
    bar->last_height = size.height;
  }
  // The place goes to the page with the view it draws there, before the window moves.
  const bool place = visible && (force || !was_visible || changed);
  const auto placement =
      place ? planned_placement(settings.briselBar.position, false, size.width, size.height, 0)
            : std::nullopt;
  if (placement) {
    const auto& [rect, scale] = *placement;
    lock_bar_state()->place = BarPlace{rect.position.x / scale, rect.position.y / scale,
                                       rect.size.width / scale, rect.size.height / scale};
  }
  emit_briselbar(build_bar_view(settings));
  if (visible) {
    if (!place) {
      return;
    }
    if (placement) {
      move_bar_window(placement->first);
    }
    lock_bar_state()->placed_at = services_.clock.monotonic_now();
    if (!was_visible) {
      // Shown after the move, so that the window does not appear at its old place first.
      host.show_without_focus(bar_window);
    }
    // The bar may now be under a cursor at rest: the tracking loop looks again.
    ++placements_;
    wake_tracking();
  } else if (was_visible) {
    host.hide(bar_window);
  }
}

// Moves the window and records nothing: the stored place, the last size and placed_at stay those
// of the last update_briselbar.
void Briselbar::place_briselbar(state::BarPosition position, bool dragging, double width,
                                double height, std::int32_t drag_x) {
  if (const auto placement = planned_placement(position, dragging, width, height, drag_x)) {
    move_bar_window(placement->first);
  }
}

void Briselbar::move_bar_window(const platform::PhysicalRect& rect) {
  services_.host.set_size(bar_window, rect.size);
  services_.host.set_position(bar_window, rect.position);
}

std::optional<std::pair<platform::PhysicalRect, double>> Briselbar::planned_placement(
    state::BarPosition position, bool dragging, double width, double height, std::int32_t drag_x) {
  const auto monitor = bar_monitor();
  if (!monitor) {
    return std::nullopt;
  }
  return std::pair{bar_placement(*monitor, position, dragging, width, height, drag_x),
                   monitor->scale_factor};
}

std::optional<platform::Monitor> Briselbar::bar_monitor() {
  auto& host = services_.host;
  // The bar follows the cursor's monitor. If the cursor is unknown or on no monitor, the window's
  // own monitor serves, then the primary one.
  if (const auto cursor = host.cursor_position()) {
    if (auto monitor = host.monitor_at(*cursor)) {
      return monitor;
    }
  }
  if (auto monitor = host.current_monitor(bar_window)) {
    return monitor;
  }
  return host.primary_monitor();
}

void Briselbar::emit_briselbar(const BarView& view) {
  services_.host.emit("brisel://briselbar", write_bar_view_json(view));
}

void Briselbar::set_briselbar_suppressed(bool suppressed) {
  {
    auto bar = lock_bar_state();
    if (bar->suppressed == suppressed) {
      return;
    }
    bar->suppressed = suppressed;
    if (suppressed) {
      // Cleared so that the bar does not come back expanded or in a drag that ended while it was
      // hidden.
      bar->hovering = false;
      bar->dragging = false;
    }
  }
  update_briselbar(false);
}

void Briselbar::set_panel_height(double height) {
  // Asking for 600 gives 400 and asking for 20 gives 34. The comparison below uses the bounded
  // value, so 500 after 600 changes nothing and causes no update.
  const double bounded = std::clamp(height, resting_height, max_hovered_bar_height);
  {
    auto bar = lock_bar_state();
    if (bar->panel_height == bounded) {
      return;
    }
    bar->panel_height = bounded;
  }
  update_briselbar(false);
}

void Briselbar::set_target_app(std::int32_t pid, std::optional<state::AppContext> app) {
  auto bar = lock_bar_state();
  // The detection answers late, and the target may have changed by then; an answer for another pid
  // is dropped. A matching one ends the pending state even when it names no application.
  if (bar->target && bar->target->pid == pid) {
    bar->target->app = std::move(app);
    bar->target->app_pending = false;
  }
}

}  // namespace brisel::feedback
