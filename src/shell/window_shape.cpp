#include "shell/window_shape.hpp"

#include <algorithm>
#include <cmath>

namespace brisel::shell {

namespace {

// Beyond any screen: a larger number is a fault of the page.
constexpr double max_coordinate = 1 << 15;

std::expected<double, std::string> box_number(const support::Json& box, const char* key) {
  const auto found = box.find(key);
  if (found == box.end()) return std::unexpected(std::string("a box without ") + key);
  if (!found->is_number())
    return std::unexpected(std::string("a box whose ") + key + " is not a number");
  const auto value = found->get<double>();
  if (!std::isfinite(value) || value < 0 || value > max_coordinate) {
    return std::unexpected(std::string("a box whose ") + key + " is out of range");
  }
  return value;
}

std::expected<ShapeBox, std::string> read_box(const support::Json& box) {
  if (!box.is_object()) return std::unexpected(std::string("a box that is not an object"));
  ShapeBox read;
  for (auto [key, field] :
       {std::pair{"x", &read.x}, std::pair{"y", &read.y}, std::pair{"width", &read.width},
        std::pair{"height", &read.height}, std::pair{"radius", &read.radius}}) {
    auto value = box_number(box, key);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  return read;
}

// Where the pixel row `row` meets a rounded box: its first pixel and the one past its last;
// empty where the row misses it. The row is as wide as the box at its point nearest the box's
// middle, which in a corner's rows is the point nearest the corner's centre.
std::pair<int, int> row_extent(const ShapeBox& box, double radius, int row) {
  const double top_centre = box.y + radius;
  const double bottom_centre = box.y + box.height - radius;
  // How far the row's nearest point lies above the top corners' centres or below the bottom's.
  double off_centre = 0;
  if (row + 1.0 <= top_centre) off_centre = top_centre - (row + 1.0);
  if (row >= bottom_centre) off_centre = row - bottom_centre;
  if (off_centre >= radius && radius > 0) return {0, 0};
  const double inset = radius - std::sqrt(radius * radius - off_centre * off_centre);
  return {static_cast<int>(std::floor(box.x + inset)),
          static_cast<int>(std::ceil(box.x + box.width - inset))};
}

// One box's rectangles within the window: its pixel rows inside the window, each cut to the
// window's width, the rows of one extent merged into one rectangle.
void add_box(const ShapeBox& box, WindowArea window, std::vector<ShapeRect>& rects) {
  if (box.width <= 0 || box.height <= 0) return;
  const double radius = std::min({box.radius, box.width / 2, box.height / 2});
  const auto within = [&](int row) {
    const auto [first, past] = row_extent(box, radius, row);
    return std::pair{std::max(first, 0), std::min(past, window.width)};
  };
  const int top = std::max(static_cast<int>(std::floor(box.y)), 0);
  const int bottom = std::min(static_cast<int>(std::ceil(box.y + box.height)), window.height);
  for (int row = top; row < bottom;) {
    const auto extent = within(row);
    int rows = 1;
    while (row + rows < bottom && within(row + rows) == extent) ++rows;
    if (extent.second > extent.first) {
      rects.push_back({extent.first, row, extent.second - extent.first, rows});
    }
    row += rows;
  }
}

}  // namespace

std::expected<std::vector<ShapeBox>, std::string> shape_boxes_argument(const CommandCall& call) {
  constexpr std::string_view key = "boxes";
  const auto found = call.args.is_object() ? call.args.find(std::string(key)) : call.args.end();
  if (!call.args.is_object() || found == call.args.end() || !found->is_array()) {
    return std::unexpected(invalid_argument_message(call.name, key, "expected a list of boxes"));
  }
  if (found->size() > max_shape_boxes) {
    return std::unexpected(invalid_argument_message(call.name, key, "too many boxes"));
  }
  std::vector<ShapeBox> boxes;
  for (const auto& item : *found) {
    auto box = read_box(item);
    if (!box) return std::unexpected(invalid_argument_message(call.name, key, box.error()));
    boxes.push_back(*box);
  }
  return boxes;
}

std::vector<ShapeRect> shape_rectangles(std::span<const ShapeBox> boxes, WindowArea window) {
  std::vector<ShapeRect> rects;
  for (const auto& box : boxes) add_box(box, window, rects);
  return rects;
}

std::optional<std::vector<ShapeRect>> window_shape(
    bool composited, const std::optional<std::vector<ShapeBox>>& drawn, WindowArea window) {
  if (composited || !drawn) return std::nullopt;
  return shape_rectangles(*drawn, window);
}

}  // namespace brisel::shell
