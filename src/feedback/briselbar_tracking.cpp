#include "feedback/briselbar.hpp"

namespace brisel::feedback {
namespace {

using namespace std::chrono_literals;

constexpr auto tracking_period = 90ms;
constexpr auto dragging_period = 16ms;
constexpr auto hover_grace = 450ms;
constexpr auto monitor_recheck = 2s;
constexpr auto toast_life = 8s;
constexpr auto toast_recheck = 500ms;
// Longer than the hover grace and the monitor recheck: a loop that rests after this much
// stillness has nothing timed left to do.
constexpr auto rest_after = monitor_recheck + tracking_period;

bool contains(platform::PhysicalPosition origin, platform::PhysicalSize size,
              platform::PhysicalPosition point) {
  const std::int64_t x = point.x;
  const std::int64_t y = point.y;
  return origin.x <= x && x < std::int64_t{origin.x} + size.width && origin.y <= y &&
         y < std::int64_t{origin.y} + size.height;
}

}  // namespace

void Briselbar::start_tracking() { schedule_tracking(); }

void Briselbar::schedule_tracking() {
  if (const Pace pace = tracking_pace(); pace != Pace::poll && rest(pace)) {
    return;
  }
  const bool dragging = lock_bar_state()->dragging;
  services_.scheduler.post_after(dragging ? dragging_period : tracking_period,
                                 [weak = weak_from_this()] {
                                   if (const auto bar = weak.lock()) {
                                     bar->track_cycle();
                                     bar->schedule_tracking();
                                   }
                                 });
}

Briselbar::Pace Briselbar::tracking_pace() {
  {
    auto bar = lock_bar_state();
    if (!bar->visible) {
      return Pace::rest_until_shown;
    }
    if (bar->dragging) {
      return Pace::poll;
    }
  }
  const bool still = still_ && still_->placements == placements_ &&
                     services_.clock.monotonic_now() - still_->since >= rest_after;
  return still ? Pace::rest_until_moved : Pace::poll;
}

bool Briselbar::rest(Pace pace) {
  resting_ = true;
  // Placed (or shown) since the last cycle looked: that cycle's answer is stale, so poll on,
  // unless the placement's own wake-up already started the loop again.
  if (placements_ != seen_placements_) {
    return !resting_.exchange(false);
  }
  if (pace == Pace::rest_until_shown) {
    return true;
  }
  const bool told = services_.host.notify_pointer_motion([weak = weak_from_this()] {
    if (const auto bar = weak.lock()) {
      bar->wake_tracking();
    }
  });
  // Not told: poll on, unless the bar was shown or placed meanwhile and that woke the loop.
  return told || !resting_.exchange(false);
}

void Briselbar::wake_tracking() {
  if (!resting_.exchange(false)) {
    return;
  }
  services_.scheduler.post_after(0ms, [weak = weak_from_this()] {
    if (const auto bar = weak.lock()) {
      bar->track_cycle();
      bar->schedule_tracking();
    }
  });
}

void Briselbar::note_stillness(platform::PhysicalPosition cursor) {
  if (still_ && still_->cursor == cursor && still_->placements == seen_placements_) {
    return;
  }
  still_ = Stillness{cursor, seen_placements_, services_.clock.monotonic_now()};
}

void Briselbar::track_cycle() {
  seen_placements_ = placements_;
  auto& host = services_.host;
  bool dragging = false;
  bool hovering = false;
  std::optional<runtime::MonotonicTime> placed_at;
  double width = 0;
  double height = 0;
  {
    auto bar = lock_bar_state();
    if (!bar->visible) {
      return;
    }
    dragging = bar->dragging;
    hovering = bar->hovering;
    placed_at = bar->placed_at;
    width = bar->last_width;
    height = bar->last_height;
  }
  if (!host.window_exists(bar_window)) {
    still_.reset();
    return;
  }
  const auto cursor = host.cursor_position();
  if (!cursor) {
    still_.reset();
    return;
  }
  note_stillness(*cursor);
  if (dragging) {
    last_outside_.reset();
    place_briselbar(services_.app.read_settings().briselBar.position, true, width, height,
                    cursor->x);
    return;
  }
  if (hovering || !still_outside(*cursor, placed_at)) {
    const auto origin = host.outer_position(bar_window);
    const auto size = origin ? host.outer_size(bar_window) : std::nullopt;
    if (!origin || !size) {
      return;
    }
    if (contains(*origin, *size, *cursor)) {
      last_outside_.reset();
      start_hover();
      return;
    }
    last_outside_ = OutsideSighting{*cursor, placed_at};
  }
  const auto now = services_.clock.monotonic_now();
  bool shrink = false;
  {
    auto bar = lock_bar_state();
    if (bar->hovering) {
      if (!bar->hover_left_at) {
        bar->hover_left_at = now;
      } else if (now - *bar->hover_left_at >= hover_grace) {
        bar->hovering = false;
        bar->hover_left_at.reset();
        shrink = true;
      }
    }
  }
  if (shrink) {
    update_briselbar(false);
    return;
  }
  check_monitor(*cursor);
}

bool Briselbar::still_outside(platform::PhysicalPosition cursor,
                              const std::optional<runtime::MonotonicTime>& placed_at) const {
  return last_outside_ && last_outside_->cursor == cursor && last_outside_->placed_at == placed_at;
}

// The cursor is on the bar: keep hovering, or start it and remember where the user came from.
void Briselbar::start_hover() {
  {
    auto bar = lock_bar_state();
    bar->hover_left_at.reset();
    if (bar->hovering) {
      return;
    }
    bar->hovering = true;
  }
  auto& host = services_.host;
  const platform::FrontmostProcess frontmost = services_.hooks.frontmost_pid
                                                   ? services_.hooks.frontmost_pid()
                                                   : platform::FrontmostProcess{};
  std::optional<std::string> own_window;
  if (frontmost.is_self) {
    for (const char* label : {"scratchpad", "main"}) {
      if (host.window_exists(label) && host.window_focused(label)) {
        own_window = label;
        break;
      }
    }
  }
  const bool detect = !frontmost.is_self && services_.hooks.detect_frontmost_app;
  lock_bar_state()->target = BarTarget{std::nullopt, frontmost.pid, own_window, detect};
  // The detection ends after the hover may have moved on: its result fills the target only
  // while that is still this process, and only while the bar exists.
  if (detect) {
    services_.hooks.detect_frontmost_app(
        [bar = weak_from_this(), pid = frontmost.pid](std::optional<state::AppContext> app) {
          if (const auto alive = bar.lock()) alive->set_target_app(pid, std::move(app));
        });
  }
  update_briselbar(false);
}

// At most every 2 s: when the cursor is on another monitor than the bar, move the bar there.
void Briselbar::check_monitor(platform::PhysicalPosition cursor) {
  const auto now = services_.clock.monotonic_now();
  {
    auto bar = lock_bar_state();
    if (bar->placed_at && now - *bar->placed_at < monitor_recheck) {
      return;
    }
  }
  auto& host = services_.host;
  const auto window_monitor = host.current_monitor(bar_window);
  const auto cursor_monitor = host.monitor_at(cursor);
  if (cursor_monitor &&
      (!window_monitor || window_monitor->bounds.position != cursor_monitor->bounds.position)) {
    update_briselbar(true);
    return;
  }
  lock_bar_state()->placed_at = now;
}

void Briselbar::show_toast(ToastKind kind, std::string text, std::optional<std::string> action,
                           std::vector<std::string> payload) {
  std::uint64_t id = 0;
  {
    auto bar = lock_bar_state();
    id = ++bar->toast_counter;
    bar->toast = Toast{std::move(text), std::move(payload), std::move(action), kind, id};
  }
  update_briselbar(false);
  services_.scheduler.post_after(toast_life, [weak = weak_from_this(), id] {
    if (const auto bar = weak.lock()) {
      bar->check_toast(id);
    }
  });
}

// The toast's time is up: remove it unless a newer one replaced it or the cursor rests on it.
void Briselbar::check_toast(std::uint64_t id) {
  bool hovered = false;
  {
    auto bar = lock_bar_state();
    if (!bar->toast || bar->toast->id != id) {
      return;
    }
    hovered = bar->hovering;
    if (!hovered) {
      bar->toast.reset();
    }
  }
  if (hovered) {
    services_.scheduler.post_after(toast_recheck, [weak = weak_from_this(), id] {
      if (const auto bar = weak.lock()) {
        bar->check_toast(id);
      }
    });
    return;
  }
  update_briselbar(false);
}

}  // namespace brisel::feedback
