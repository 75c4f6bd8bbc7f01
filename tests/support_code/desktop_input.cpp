/*
 * Drives an X11 desktop for tests and reads back what it shows: it moves the focus, fakes keys and
 * pointer events through XTEST, and reports titles, shapes and pixels. The functions that touch
 * the desktop open their own connection and close it before returning, so nothing is kept between
 * calls, and they sync so that the server has handled the requests by then. Windows are found by
 * title among the direct children of the root window. speak_into works on a pipe and needs no
 * display.
 */
#include "support_code/desktop_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace brisel::test {

bool activate_window(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Xlib takes format 32 property data as an array of long, even where a long has 64 bits, so a
  // 32-bit variable would not do.
  const long value = static_cast<long>(window);
  // Writes the root property that a window manager normally keeps, so that programs asking for the
  // active window get this one even when no manager runs.
  XChangeProperty(display, DefaultRootWindow(display),
                  XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  // The window has to be viewable by now, or the server answers with an error.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

std::unique_ptr<ChildProcess> start_active_text_field(const std::string& program,
                                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> command{program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto field = std::make_unique<ChildProcess>(command);
  // Lines before the READY line are skipped. Each read has its own 20 seconds, so a program that
  // keeps printing extends the wait.
  for (auto line = field->read_line(std::chrono::seconds(20)); line;
       line = field->read_line(std::chrono::seconds(20))) {
    if (line->starts_with("READY ")) {
      // "READY 4194307" gives window 4194307, since the prefix is six characters long and the
      // number is read as decimal. When activation fails, field is destroyed on return, which
      // stops the program.
      return activate_window(std::stoul(line->substr(6))) ? std::move(field) : nullptr;
    }
  }
  return nullptr;
}

bool tap_key(const std::string& key, const std::vector<std::string>& modifiers) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const auto code = [display](const std::string& name) -> unsigned {
    const KeySym symbol = XStringToKeysym(name.c_str());
    // Zero is not a valid keycode, so it stands for an unknown name as well as for a symbol that
    // no key of this keyboard has.
    return symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  };
  std::vector<unsigned> held;
  for (const auto& modifier : modifiers) held.push_back(code(modifier));
  const unsigned main_key = code(key);
  // All names are resolved before the first event is sent, so an unknown key cannot leave a
  // modifier held down.
  const bool known =
      main_key != 0 && std::ranges::none_of(held, [](unsigned value) { return value == 0; });
  if (known) {
    for (const unsigned modifier : held) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, main_key, True, CurrentTime);
    XTestFakeKeyEvent(display, main_key, False, CurrentTime);
    // Modifiers are released in reverse order, as fingers would: Control and Shift go down, then
    // Shift and Control come up.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  return known;
}

bool type_text(std::string_view text) {
  for (const char letter : text) {
    // tap_key finds the key but not the Shift it may need, so "A" is sent as key "a" with Shift_L
    // held. Letters and digits are their own key names. Punctuation is not (a full stop is called
    // "period"), so it ends the typing with false, after the characters before it have been typed.
    const bool upper = letter >= 'A' && letter <= 'Z';
    const std::string key = letter == ' ' ? std::string("space")
                            : upper       ? std::string(1, static_cast<char>(letter - 'A' + 'a'))
                                          : std::string(1, letter);
    if (!tap_key(key, upper ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{})) {
      return false;
    }
  }
  return true;
}

std::string from_hex(std::string_view hex) {
  std::string text;
  // Takes two digits at a time, so "4a4b" gives "JK", and an odd last digit is dropped. std::stoi
  // throws when a pair does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    text.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return text;
}

bool speak_into(const std::filesystem::path& pipe, const std::vector<std::uint8_t>& pcm) {
  // On a named pipe this waits until a reader has opened the other end.
  const int fd = ::open(pipe.c_str(), O_WRONLY);
  if (fd < 0) return false;
  // At 3'200 bytes for 100 ms, these zeros are half a second of silence before the speech, and the
  // 32'000 below are one second after it.
  std::vector<std::uint8_t> audio(16'000, 0);
  audio.insert(audio.end(), pcm.begin(), pcm.end());
  audio.insert(audio.end(), 32'000, 0);
  constexpr std::size_t chunk = 3'200;  // 100 ms
  // Sends the audio at the pace of a live microphone. One second of speech makes 16'000 + 32'000 +
  // 32'000 = 80'000 bytes, which is 25 chunks or about 2.5 seconds.
  for (std::size_t offset = 0; offset < audio.size(); offset += chunk) {
    const std::size_t size = std::min(chunk, audio.size() - offset);
    if (::write(fd, audio.data() + offset, size) < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(fd);
  return true;
}

namespace {

using DisplayHandle = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// The handle closes the connection on every way out of a function. A null display is not passed to
// XCloseDisplay, because unique_ptr skips its deleter for null.
DisplayHandle open_display() { return {XOpenDisplay(nullptr), &XCloseDisplay}; }

// A window's title as the window manager and a screen reader read it: _NET_WM_NAME (UTF-8),
// else WM_NAME; none when it has neither.
std::optional<std::string> title_of(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 16'384 bytes of the title are read.
  if (XGetWindowProperty(display, window, net_name, 0, 4096, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    std::string title(reinterpret_cast<const char*>(data), items);
    XFree(data);
    // Checked only after the data is freed, since the server can return a type other than the one
    // asked for. Such a title is dropped and WM_NAME is tried.
    if (type == utf8) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
  std::string title(name);
  XFree(name);
  return title;
}

// The top-level window with this title, or 0.
Window top_level_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return found;
  // The server lists children from the bottom of the stack to the top, so of several windows with
  // the same title the lowest one is taken. A window that a manager has wrapped in its own frame
  // is not a direct child and is not seen here.
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (title_of(display, children[i]) == title) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool activate_window_titled(const std::string& title) {
  const auto display = open_display();
  if (!display) return false;
  const Window window = top_level_window(display.get(), title);
  // activate_window opens a second connection, which works because window ids are valid across the
  // whole server.
  return window != 0 && activate_window(window);
}

// Gives 1 for a window that is shown, 0 for one that exists but is not viewable, and -1 when there
// is no such window or no display.
int window_mapped(const std::string& title) {
  const auto display = open_display();
  if (!display) return -1;
  const Window window = top_level_window(display.get(), title);
  if (window == 0) return -1;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display.get(), window, &attributes);
  return attributes.map_state == IsViewable ? 1 : 0;
}

namespace {

// The shown top-level window with this title and its attributes, or 0.
Window shown_window(Display* display, const std::string& title, XWindowAttributes& attributes) {
  const Window window = top_level_window(display, title);
  if (window == 0 || XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return 0;
  }
  return window;
}

}  // namespace

std::optional<ScreenBox> shown_window_box(const std::string& title) {
  const auto display = open_display();
  if (!display) return std::nullopt;
  XWindowAttributes attributes{};
  const Window window = shown_window(display.get(), title, attributes);
  if (window == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  // Translates the window's own corner, inside its border, to the root, which gives its position
  // on the screen.
  XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y,
                        &child);
  return ScreenBox{x, y, attributes.width, attributes.height};
}

bool point_at(int x, int y, bool click) {
  const auto display = open_display();
  if (!display) return false;
  // Screen -1 means the one the pointer is on already.
  XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
  XSync(display.get(), False);
  if (click) {
    // A press as short as a person's, so that the page sees a press and then a release.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
    XSync(display.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
    XSync(display.get(), False);
  }
  return true;
}

std::optional<std::vector<ScreenBox>> window_shape(const std::string& title) {
  const auto display = open_display();
  if (!display) return std::nullopt;
  XWindowAttributes attributes{};
  const Window window = shown_window(display.get(), title, attributes);
  if (window == 0) return std::nullopt;
  Bool bounding_shaped = False;
  Bool clip_shaped = False;
  int x = 0;
  int y = 0;
  int z = 0;
  unsigned w = 0;
  unsigned h = 0;
  unsigned u = 0;
  // z and u only take up the clip extents, which nobody reads. None is returned for a window
  // without a bounding shape, whereas an empty list means one shaped down to nothing.
  if (XShapeQueryExtents(display.get(), window, &bounding_shaped, &x, &y, &w, &h, &clip_shaped, &z,
                         &z, &u, &u) == 0 ||
      bounding_shaped == False) {
    return std::nullopt;
  }
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display.get(), window, ShapeBounding, &count, &ordering);
  std::vector<ScreenBox> boxes;
  for (int i = 0; i < count; ++i) {
    // These positions count from the window's own corner, unlike those of shown_window_box, which
    // count from the screen's.
    boxes.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  }
  if (rects != nullptr) XFree(rects);
  return boxes;
}

std::optional<std::uint32_t> screen_pixel(int x, int y) {
  const auto display = open_display();
  if (!display) return std::nullopt;
  // An image of the root includes the windows visible over it, so this is the colour on the
  // screen. The point has to lie on the screen, or the server reports an error.
  XImage* image =
      XGetImage(display.get(), DefaultRootWindow(display.get()), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  // Keeps the low 24 bits, so that whatever a 32-bit pixel holds in its top byte does not upset a
  // comparison.
  const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
  XDestroyImage(image);
  return pixel;
}

bool jump_pointer_to(int x, int y, bool click) {
  const auto display = open_display();
  if (!display) return false;
  // Warps the pointer in one request and, unlike point_at, sends the press and release right
  // behind it without pauses. One sync at the end covers them all.
  XWarpPointer(display.get(), 0, DefaultRootWindow(display.get()), 0, 0, 0, 0, x, y);
  if (click) {
    XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
  }
  XSync(display.get(), False);
  return true;
}

}  // namespace brisel::test
