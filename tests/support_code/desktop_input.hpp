#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support_code/child_process.hpp"

namespace brisel::test {

// Makes the window the active, focused one, as a window manager would; false when the display
// cannot be opened.
bool activate_window(unsigned long window);

// Makes the top-level window with this title the active, focused one; false when there is none.
bool activate_window_titled(const std::string& title);

// Starts the test's GTK text field `program` with `arguments` and makes its window the active
// one; none when it did not report its window in time.
std::unique_ptr<ChildProcess> start_active_text_field(const std::string& program,
                                                      const std::vector<std::string>& arguments);

// Presses and releases a key through XTest with the modifier keys held around it, as a user
// would; keys are X keysym names ("Left", "d", "Control_L", "Shift_L"). False when the display
// cannot be opened or a key has no keycode.
bool tap_key(const std::string& key, const std::vector<std::string>& modifiers = {});

// Types ASCII letters, digits and spaces key by key through XTest, capitals with Shift.
bool type_text(std::string_view text);

// The text of a hex string as the test text field prints it ("TEXT <hex>").
std::string from_hex(std::string_view hex);

// Writes speech into a microphone's pipe at the pace a microphone would: half a second of
// silence, the speech, then a second of silence. False when the pipe cannot be opened.
bool speak_into(const std::filesystem::path& pipe, const std::vector<std::uint8_t>& pcm);

// Where a window is on the screen, in pixels.
struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenBox&) const = default;
};

// 1 when a top-level window with this title is shown, 0 when hidden, -1 when absent.
int window_mapped(const std::string& title);

// The place of the shown top-level window with this title; none when no such window is shown.
std::optional<ScreenBox> shown_window_box(const std::string& title);

// The rectangles of the shape of the shown top-level window with this title, relative to the
// window; none when the window is not shown or has no shape of its own (it is whole).
std::optional<std::vector<ScreenBox>> window_shape(const std::string& title);

// The colour (0xRRGGBB) the screen shows at a point, as a screenshot reads it.
std::optional<std::uint32_t> screen_pixel(int x, int y);

// Moves the pointer to a point of the screen, then presses and releases the primary button
// there when `click` is set, as a mouse would (XTest). False when the display cannot be opened.
bool point_at(int x, int y, bool click = false);

// Makes the pointer jump to a point of the screen, as scripts (xdotool) and some window managers
// move it: no device moves, so the X server reports no raw motion. With `click`, the primary
// button is pressed and released there at once (XTest). False when the display cannot be opened.
bool jump_pointer_to(int x, int y, bool click = false);

}  // namespace brisel::test
