// The overlay and the floating bar are transparent windows. Where a compositing manager blends
// them with what lies under them they stay whole; on a screen without one (a plain window
// manager, a desktop with compositing off) the X server would paint their transparent pixels
// black, so each is cut to what its page draws. Checked on the real program under Xvfb, above a
// window of one colour that stands for the application dictated into: a point of the window
// beside its pill must show that colour, with and without a compositor, and the program follows
// a compositor that starts or stops while it runs.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "support_code/desktop_input.hpp"

namespace brisel::test {
namespace {

constexpr std::uint32_t backdrop_colour = 0xff00ff;

// A window of one colour over the whole screen, below every other.
class Backdrop {
 public:
  Backdrop() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
                                  DisplayWidth(display_, screen), DisplayHeight(display_, screen),
                                  0, 0, backdrop_colour);
    XMapWindow(display_, window_);
    XLowerWindow(display_, window_);
    XSync(display_, False);
  }
  ~Backdrop() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Backdrop(const Backdrop&) = delete;
  Backdrop& operator=(const Backdrop&) = delete;

 private:
  Display* display_;
  Window window_ = 0;
};

// The smallest box around a shape's rectangles, on the screen of a window at `window`.
ScreenBox bounds_of(const std::vector<ScreenBox>& rects, const ScreenBox& window) {
  int left = window.width;
  int top = window.height;
  int right = 0;
  int bottom = 0;
  for (const auto& r : rects) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return {window.x + left, window.y + top, right - left, bottom - top};
}

bool shows_backdrop(int x, int y) { return screen_pixel(x, y) == backdrop_colour; }

std::string pixel_text(int x, int y) {
  const auto pixel = screen_pixel(x, y);
  if (!pixel) return "no pixel";
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", *pixel);
  return text;
}

std::string box_text(const ScreenBox& box) {
  return std::to_string(box.width) + "x" + std::to_string(box.height) + " at " +
         std::to_string(box.x) + "," + std::to_string(box.y);
}

class WindowShapes : public ProgramDesktopTest {
 protected:
  static void SetUpTestSuite() {
    start_desktop();
    if (desktop_) backdrop_ = std::make_unique<Backdrop>();
  }
  static void TearDownTestSuite() {
    backdrop_.reset();
    ProgramDesktopTest::TearDownTestSuite();
  }

  // A shown window's drawn part and a point of the window outside it: the shape must leave out
  // the window's top corner on the far side from the pill (both sit at the bottom centre), and
  // the screen shows the backdrop there and the pill at the drawn part's centre.
  // `min_height` is the least height of what it draws (the opened bar's panel and pill).
  // Window, shape and screen are read afresh at each look, and count only while the window stays
  // as it was: a bar that opens is first laid out by its page for its earlier size and then for
  // the new one, and a point taken from that first shape can lie beside the settled panel.
  static void expect_cut_to_drawing(const char* title, const std::string& what,
                                    int min_height = 1) {
    std::string seen = "no shown window with a shape";
    EXPECT_TRUE(eventually([&] {
      const auto window = shown_window_box(title);
      const auto shape = window_shape(title);
      if (!window || !shape || shape->empty()) return false;
      const auto drawn = bounds_of(*shape, *window);
      const int inside_x = drawn.x + drawn.width / 2;
      const int inside_y = drawn.y + drawn.height / 2;
      const bool cut =
          drawn.height >= min_height && drawn.width * drawn.height < window->width * window->height;
      const bool corner_clear = shows_backdrop(window->x + 1, window->y + 1);
      const bool pill_shown = !shows_backdrop(inside_x, inside_y);
      seen = "a window " + box_text(*window) + " cut to " + box_text(drawn) + ", beside the pill " +
             pixel_text(window->x + 1, window->y + 1) + ", at its centre " +
             pixel_text(inside_x, inside_y);
      return cut && corner_clear && pill_shown && shown_window_box(title) == window;
    })) << what
        << " is not cut to what it draws, with its pill showing and the screen beside it: last "
        << seen;
  }

  static std::unique_ptr<Backdrop> backdrop_;  // NOLINT: one backdrop for the suite
};

std::unique_ptr<Backdrop> WindowShapes::backdrop_;  // NOLINT

TEST_F(WindowShapes, WithoutACompositorTheOverlayHidesNothingBesideItsPill) {
  const auto mark = log_mark();
  keyboard().press(XK_Control_R);
  ASSERT_TRUE(wait_for_phase("listening", mark)) << "the hold key did not start a dictation";
  expect_cut_to_drawing(overlay_title, "the listening overlay");
  screenshot("overlay-listening");
  keyboard().release(XK_Control_R);
  expect_idle_and_quiet(mark);
}

TEST_F(WindowShapes, WithoutACompositorTheBarHidesNothingBesideItsPillAndPanel) {
  expect_cut_to_drawing(bar_title, "the resting bar");
  screenshot("bar-resting");
  const auto bar = shown_window_box(bar_title);
  ASSERT_TRUE(bar.has_value());
  ASSERT_TRUE(point_at(bar->x + bar->width / 2, bar->y + bar->height - 8));
  ASSERT_TRUE(eventually([&] {
    const auto grown = shown_window_box(bar_title);
    return grown && grown->height > bar->height;
  })) << "the bar did not open under the pointer";
  // Its panel above its pill.
  expect_cut_to_drawing(bar_title, "the opened bar", 60);
  screenshot("bar-opened");
  ASSERT_TRUE(point_at(0, 0));
}

// A compositor that starts makes the windows whole again (it blends their transparent pixels),
// and one that stops cuts them again, while the program runs.
TEST_F(WindowShapes, FollowsACompositorThatStartsAndStops) {
  if (!program_exists("xcompmgr")) GTEST_SKIP() << "xcompmgr is needed";
  std::optional<ScreenBox> bar;
  ASSERT_TRUE(eventually([&] { return (bar = shown_window_box(bar_title)).has_value(); }));
  ASSERT_TRUE(window_shape(bar_title).has_value()) << "the bar is whole without a compositor";
  {
    ChildProcess compositor({"xcompmgr"});
    EXPECT_TRUE(eventually([] { return !window_shape(bar_title).has_value(); }))
        << "the bar stayed cut under a compositor";
    EXPECT_TRUE(eventually([&] { return shows_backdrop(bar->x + 1, bar->y + 1); }))
        << "under a compositor the bar's transparent corner shows "
        << pixel_text(bar->x + 1, bar->y + 1);
    screenshot("bar-composited");
  }
  expect_cut_to_drawing(bar_title, "the bar after the compositor stopped");
}

// A page may say it draws far past its window: the shape is cut to the window, and made again
// from the same boxes when the window grows, so nothing of the grown part stays cut away. The
// program runs here with shape_probe.js, through which the bar's page says it draws one box larger
// than any window and nothing else, so the bar is whole at each size it takes as it opens.
TEST_F(WindowShapes, ADrawingPastTheWindowKeepsTheGrownWindowWhole) {
  const auto restart_with = [](std::vector<std::string> environment) {
    desktop().program->signal(SIGTERM);
    ASSERT_EQ(desktop().program->wait_for_exit(desktop_patience), 128 + SIGTERM);
    desktop().program_environment = std::move(environment);
    ASSERT_NO_FATAL_FAILURE(start_program_again());
  };
  const auto environment = desktop().program_environment;
  auto probed = environment;
  probed.push_back("BRISEL_TEST_PAGE_PROBE=" BRISEL_DESKTOP_TEST_DIR "/shape_probe.js");
  ASSERT_NO_FATAL_FAILURE(restart_with(probed));

  std::optional<ScreenBox> bar;
  std::string seen;
  // Whether the bar's shape reaches its whole window, as it is on the screen now (a shape that
  // is the whole window reads as none).
  const auto bar_whole = [&] {
    bar = shown_window_box(bar_title);
    const auto shape = window_shape(bar_title);
    if (!bar) return false;
    if (!shape) return true;
    const auto reach = bounds_of(*shape, *bar);
    seen = std::to_string(shape->size()) + " rectangles reaching " + std::to_string(reach.width) +
           "x" + std::to_string(reach.height) + " of a window " + std::to_string(bar->width) + "x" +
           std::to_string(bar->height);
    return reach.x == bar->x && reach.y == bar->y && reach.width == bar->width &&
           reach.height == bar->height;
  };
  EXPECT_TRUE(eventually(bar_whole)) << "the resting bar is not cut to its window: " << seen;
  if (bar) {
    const ScreenBox resting = *bar;
    ASSERT_TRUE(point_at(resting.x + resting.width / 2, resting.y + resting.height - 8));
    EXPECT_TRUE(eventually([&] { return bar_whole() && bar->height > resting.height; }))
        << "the opened bar is not whole: its shape stayed cut to the resting bar: " << seen;
    screenshot("bar-opened-drawing-past-it");
    ASSERT_TRUE(point_at(0, 0));
  }
  restart_with(environment);
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
