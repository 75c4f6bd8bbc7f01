#include "shell/window_shape.hpp"

#include <gtest/gtest.h>

#include "shell/gtk/window_shape.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace brisel::shell {
namespace {

CommandCall set_shape_call(const std::string& args) {
  return CommandCall{.name = std::string(set_shape_command),
                     .args = support::Json::parse(args),
                     .origin = {.window_label = "overlay", .local_page = true}};
}

TEST(WindowShape, ReadsTheBoxesAPageSends) {
  const auto boxes = shape_boxes_argument(
      set_shape_call(R"({"boxes":[{"x":192.5,"y":151,"width":136,"height":42,"radius":21},)"
                     R"({"x":0,"y":0,"width":0,"height":0,"radius":0}]})"));
  ASSERT_TRUE(boxes.has_value()) << boxes.error();
  EXPECT_EQ(*boxes, (std::vector<ShapeBox>{{192.5, 151, 136, 42, 21}, {0, 0, 0, 0, 0}}));
  const auto none = shape_boxes_argument(set_shape_call(R"({"boxes":[]})"));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(WindowShape, RefusesBoxesThatAreNotWhatAPageDraws) {
  std::string too_many = R"({"boxes":[)";
  for (std::size_t i = 0; i <= max_shape_boxes; ++i) {
    too_many += std::string(i == 0 ? "" : ",") + R"({"x":1,"y":1,"width":1,"height":1,"radius":0})";
  }
  too_many += "]}";
  const struct {
    std::string args;
    std::string reason;
  } cases[] = {
      {R"({})", "expected a list of boxes"},
      {R"({"boxes":{"x":1}})", "expected a list of boxes"},
      {R"({"boxes":[1]})", "a box that is not an object"},
      {R"({"boxes":[{"x":1,"y":1,"width":1,"height":1}]})", "a box without radius"},
      {R"({"boxes":[{"x":"1","y":1,"width":1,"height":1,"radius":0}]})",
       "a box whose x is not a number"},
      {R"({"boxes":[{"x":1,"y":-1,"width":1,"height":1,"radius":0}]})",
       "a box whose y is out of range"},
      {R"({"boxes":[{"x":1,"y":1,"width":1e9,"height":1,"radius":0}]})",
       "a box whose width is out of range"},
      {too_many, "too many boxes"},
  };
  for (const auto& c : cases) {
    const auto boxes = shape_boxes_argument(set_shape_call(c.args));
    ASSERT_FALSE(boxes.has_value()) << c.args;
    EXPECT_EQ(boxes.error(), invalid_argument_message(set_shape_command, "boxes", c.reason))
        << c.args;
  }
}

bool covers(const std::vector<ShapeRect>& rects, int x, int y) {
  return std::any_of(rects.begin(), rects.end(), [&](const ShapeRect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  });
}

// Whether the pixel at (x, y) shares some area with the box and its rounded corners: the box is
// the points within `radius` of its inner rectangle (the box shrunk by the radius on each side).
bool touched(const ShapeBox& box, int x, int y) {
  const double r = std::min({box.radius, box.width / 2, box.height / 2});
  const double inner_left = box.x + r;
  const double inner_right = box.x + box.width - r;
  const double inner_top = box.y + r;
  const double inner_bottom = box.y + box.height - r;
  // The gap between the pixel's square and the inner rectangle along each axis, below zero where
  // they overlap.
  const double gap_x = std::max(inner_left - (x + 1), x - inner_right);
  const double gap_y = std::max(inner_top - (y + 1), y - inner_bottom);
  if (gap_x > 0 && gap_y > 0) return std::hypot(gap_x, gap_y) < r - 1e-9;
  return std::max(gap_x, gap_y) < r;
}

// A window larger than every box these tests draw, so that no cut applies.
constexpr WindowArea wide_window{1000, 1000};

TEST(WindowShape, CoversEveryPixelABoxTouchesAndNoOther) {
  const ShapeBox boxes[] = {
      {192, 151, 136, 42, 9999},    // a pill: its ends are half circles
      {50.5, 10.25, 300, 120, 17},  // a panel with rounded corners, between pixels
      {3, 4, 20, 10, 0},            // square corners
      {7.5, 7.5, 9, 9, 0},          // square corners between pixels
      {0, 0, 40, 40, 1.5},          // barely rounded
      {10, 10, 6, 30, 9999},        // narrow: the radius is half the width
  };
  for (const auto& box : boxes) {
    const auto rects = shape_rectangles(std::span(&box, 1), wide_window);
    for (int y = static_cast<int>(box.y) - 2; y < box.y + box.height + 2; ++y) {
      for (int x = static_cast<int>(box.x) - 2; x < box.x + box.width + 2; ++x) {
        ASSERT_EQ(covers(rects, x, y), touched(box, x, y))
            << "pixel " << x << "," << y << " of the box at " << box.x << "," << box.y << " "
            << box.width << "x" << box.height << " radius " << box.radius;
      }
    }
  }
}

// Within the window the shape is what the boxes touch, pixel for pixel; beyond it no rectangle is
// made, for boxes that reach past any side of it, lie wholly beyond it, or cover it whole.
TEST(WindowShape, IsCutToTheWindow) {
  const ShapeBox boxes[] = {
      {400, 150, 300, 120, 40},         // past the right and bottom edges, a corner inside
      {0, 0, 32768, 32768, 16384},      // a round box far larger than the window
      {100.5, 0, 32768, 60.25, 30},     // past the right edge, rounded ends beyond it
      {600, 10, 50, 50, 25},            // beyond the right edge of the smaller windows
      {10, 250, 80, 40, 9999},          // beyond the bottom edge of the smaller windows
      {32768, 32768, 32768, 32768, 0},  // as far as a page may place one
      {0, 0, 520, 190, 24},             // the overlay window, whole, with rounded corners
  };
  const WindowArea windows[] = {{520, 190}, {136, 34}, {420, 135}, {1, 1}, {0, 0}, {700, 300}};
  for (const auto& window : windows) {
    for (const auto& box : boxes) {
      const auto rects = shape_rectangles(std::span(&box, 1), window);
      const auto where = [&] {
        return "the box at " + std::to_string(box.x) + "," + std::to_string(box.y) + " " +
               std::to_string(box.width) + "x" + std::to_string(box.height) + " in a window " +
               std::to_string(window.width) + "x" + std::to_string(window.height);
      };
      for (const auto& r : rects) {
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
                    r.x + r.width <= window.width && r.y + r.height <= window.height)
            << "a rectangle " << r.x << "," << r.y << " " << r.width << "x" << r.height
            << " outside " << where();
      }
      for (int y = -2; y < window.height + 2; ++y) {
        for (int x = -2; x < window.width + 2; ++x) {
          const bool inside = x >= 0 && y >= 0 && x < window.width && y < window.height;
          ASSERT_EQ(covers(rects, x, y), inside && touched(box, x, y))
              << "pixel " << x << "," << y << " of " << where();
        }
      }
    }
  }
}

TEST(WindowShape, ShapesTheWindowOnlyWhereNothingCompositesIt) {
  const std::vector<ShapeBox> pill{{10, 20, 100, 40, 0}};
  const std::vector<ShapeRect> pill_rects{{10, 20, 100, 40}};
  EXPECT_EQ(window_shape(false, pill, wide_window), pill_rects);
  // A page that draws nothing leaves nothing of its window.
  EXPECT_EQ(window_shape(false, std::vector<ShapeBox>{}, wide_window), std::vector<ShapeRect>{});
  // Composited, the window stays whole and transparent; before its page said what it draws, it
  // stays whole too.
  EXPECT_EQ(window_shape(true, pill, wide_window), std::nullopt);
  EXPECT_EQ(window_shape(false, std::nullopt, wide_window), std::nullopt);
}

// The window's region is every pixel of the rectangles, however they overlap and in whatever
// order they come: several boxes' rows cross, and a pill's rows lie inside a panel's.
TEST(WindowShape, RegionIsTheUnionOfItsRectangles) {
  const std::vector<ShapeBox> boxes{
      {89, 0, 244, 100, 16}, {140, 95, 150, 37, 9999}, {100, 20, 60, 30, 0}, {300, 110, 60, 30, 5}};
  auto rects = shape_rectangles(boxes, wide_window);
  std::reverse(rects.begin(), rects.end());
  const auto region = gtk::shape_region(rects);
  for (int y = -1; y < 145; ++y) {
    for (int x = 85; x < 365; ++x) {
      ASSERT_EQ(cairo_region_contains_point(region.get(), x, y) != 0, covers(rects, x, y))
          << "pixel " << x << "," << y;
    }
  }
  EXPECT_TRUE(cairo_region_is_empty(gtk::shape_region({}).get()));
}

}  // namespace
}  // namespace brisel::shell
