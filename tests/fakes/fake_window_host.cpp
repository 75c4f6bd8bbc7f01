/*
 * Plays the desktop for the bar and overlay code from a map of windows, a list of monitors and a
 * cursor. Questions about the desktop raise `queries`, which lets a test prove that resting code
 * asks nothing; commands raise no such count but may count on the window they touch. A missing
 * window is no error here: questions answer false or nothing, and commands do nothing. Pointer
 * motion reaches waiting code through move_pointer(), while setting `cursor` directly tells
 * nobody.
 */
#include "fakes/fake_window_host.hpp"

#include <cstdint>

namespace brisel::test {
namespace {

// The right and bottom edges lie outside: a monitor at x 0 with width 1920 holds 1919 but not
// 1920, so a point on a shared edge belongs to one neighbour. The sums use 64 bits because a
// 32-bit position plus an unsigned width can exceed 32 bits.
bool rect_contains(const platform::PhysicalRect& rect, platform::PhysicalPosition point) {
  const std::int64_t x = point.x;
  const std::int64_t y = point.y;
  return rect.position.x <= x && x < std::int64_t{rect.position.x} + rect.size.width &&
         rect.position.y <= y && y < std::int64_t{rect.position.y} + rect.size.height;
}

}  // namespace

FakeWindowHost::Window& FakeWindowHost::add_window(const std::string& label,
                                                   platform::PhysicalRect rect) {
  // A label added twice keeps its flags and counts and takes the new rectangle.
  auto& added = windows[label];
  added.rect = rect;
  return added;
}

// The label must exist, as the result of the search is used without a check for the end of the
// map.
FakeWindowHost::Window& FakeWindowHost::window(std::string_view label) {
  return windows.find(label)->second;
}

std::vector<std::string> FakeWindowHost::payloads(std::string_view event) const {
  std::vector<std::string> found;
  for (const auto& [name, payload] : events) {
    if (name == event) {
      found.push_back(payload);
    }
  }
  return found;
}

void FakeWindowHost::emit(std::string_view event, std::string payload_json) {
  // Called before the event is stored, while the payload is still whole; `events` does not hold it
  // yet.
  if (on_emit) on_emit(event, payload_json);
  events.emplace_back(std::string(event), std::move(payload_json));
}

bool FakeWindowHost::window_exists(std::string_view label) {
  ++queries;
  return windows.contains(label);
}

bool FakeWindowHost::window_focused(std::string_view label) {
  ++queries;
  const auto found = windows.find(label);
  return found != windows.end() && found->second.focused;
}

std::optional<platform::PhysicalPosition> FakeWindowHost::outer_position(std::string_view label) {
  ++queries;
  const auto found = windows.find(label);
  return found == windows.end() ? std::nullopt : std::optional(found->second.rect.position);
}

std::optional<platform::PhysicalSize> FakeWindowHost::outer_size(std::string_view label) {
  ++queries;
  const auto found = windows.find(label);
  return found == windows.end() ? std::nullopt : std::optional(found->second.rect.size);
}

void FakeWindowHost::set_size(std::string_view label, platform::PhysicalSize size) {
  if (const auto found = windows.find(label); found != windows.end()) {
    found->second.rect.size = size;
  }
}

void FakeWindowHost::set_position(std::string_view label, platform::PhysicalPosition position) {
  if (const auto found = windows.find(label); found != windows.end()) {
    found->second.rect.position = position;
    // Counts calls, even those to the same place, so a test can see a needless move. set_size()
    // leaves this count alone.
    ++found->second.moves;
  }
}

void FakeWindowHost::show_without_focus(std::string_view label) {
  if (const auto found = windows.find(label); found != windows.end()) {
    found->second.visible = true;
    ++found->second.shows;
  }
}

void FakeWindowHost::hide(std::string_view label) {
  if (const auto found = windows.find(label); found != windows.end()) {
    found->second.visible = false;
    ++found->second.hides;
  }
}

std::optional<platform::Monitor> FakeWindowHost::current_monitor(std::string_view label) {
  ++queries;
  const auto found = windows.find(label);
  if (found == windows.end()) {
    return std::nullopt;
  }
  // The window's top left corner decides the monitor. monitor_at() counts a query of its own, so a
  // found window costs two.
  return monitor_at(found->second.rect.position);
}

std::optional<platform::Monitor> FakeWindowHost::monitor_at(platform::PhysicalPosition point) {
  ++queries;
  // The first match wins where monitors overlap; a point in a gap between them gives nothing.
  for (const auto& monitor : monitors) {
    if (rect_contains(monitor.bounds, point)) {
      return monitor;
    }
  }
  return std::nullopt;
}

std::optional<platform::Monitor> FakeWindowHost::primary_monitor() {
  ++queries;
  return monitors.empty() ? std::nullopt : std::optional(monitors.front());
}

std::optional<platform::PhysicalPosition> FakeWindowHost::cursor_position() {
  ++queries;
  return cursor;
}

bool FakeWindowHost::notify_pointer_motion(std::function<void()> moved) {
  if (!tells_pointer_motion) return false;
  // One waiter is held at a time: a later call replaces an earlier one.
  motion_waiter = std::move(moved);
  return true;
}

void FakeWindowHost::move_pointer(platform::PhysicalPosition to) {
  cursor = to;
  // The slot is emptied before the call, so each registration is told once and the waiter may
  // register again from inside it.
  if (auto waiter = std::exchange(motion_waiter, nullptr)) waiter();
}

platform::Monitor make_monitor(platform::PhysicalRect work_area, double scale) {
  return platform::Monitor{work_area, work_area, scale};
}

}  // namespace brisel::test
