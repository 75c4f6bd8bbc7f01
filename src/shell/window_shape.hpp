#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/ipc.hpp"

namespace brisel::shell {

// The page command that tells the shell what a transparent window's page draws.
inline constexpr std::string_view set_shape_command = "plugin:window|set_shape";

// A box a page draws, in the window's logical pixels, with one radius for its four corners.
struct ShapeBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;
  bool operator==(const ShapeBox&) const = default;
};

// A whole-pixel rectangle of a window's shape.
struct ShapeRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// A window's size in its logical pixels: all of a shape that can be seen or clicked.
struct WindowArea {
  int width = 0;
  int height = 0;
  bool operator==(const WindowArea&) const = default;
};

// More boxes than a page ever draws at once; a longer list is refused.
inline constexpr std::size_t max_shape_boxes = 32;

// The `boxes` argument of a set_shape call: a list of objects with the numbers x, y, width,
// height and radius, each finite, not negative and within a screen's reach.
std::expected<std::vector<ShapeBox>, std::string> shape_boxes_argument(const CommandCall& call);

// Whole-pixel rectangles that together cover the boxes within the window: every pixel of the
// window that a box touches is in, and a rounded corner is followed row by row, so that what lies
// beyond it stays outside. Nothing beyond the window is made: a page may report boxes far larger
// than its window, whose corners' rows outside it would otherwise be many thousand rectangles.
std::vector<ShapeRect> shape_rectangles(std::span<const ShapeBox> boxes, WindowArea window);

// The shape a transparent window takes: none (the whole window) while a compositor blends it
// with what lies under it, or before its page has said what it draws; else what its page draws,
// so that the window hides nothing beyond it where a screen without a compositor would paint
// its transparent pixels black. The shape is cut to the window's present size, so it is made
// again from the page's boxes whenever that size changes.
std::optional<std::vector<ShapeRect>> window_shape(
    bool composited, const std::optional<std::vector<ShapeBox>>& drawn, WindowArea window);

}  // namespace brisel::shell
