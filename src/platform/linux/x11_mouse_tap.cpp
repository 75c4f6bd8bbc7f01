#include "platform/linux/x11_mouse_tap.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <bitset>

#include "platform/linux/xcb_connection.hpp"
#include "support/log.hpp"

namespace brisel::platform::linux_x11 {
namespace {

constexpr std::uint8_t no_button = 0;

bool grab_button(xcb_connection_t* connection, xcb_window_t root, std::uint8_t button) {
  // Not owner events: the press, release and motion of the held button come to this connection
  // alone, so no application sees them. Synchronous: the pointer waits after each button event
  // until the tap has decided, so that a press of another button can be sent on (replayed) to
  // the application as if nothing had been grabbed.
  const auto cookie = xcb_grab_button_checked(
      connection, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
      XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, button, XCB_MOD_MASK_ANY);
  const XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
  return !error;
}

void allow(xcb_connection_t* connection, std::uint8_t mode) {
  xcb_allow_events(connection, mode, XCB_CURRENT_TIME);
  xcb_flush(connection);
}

// The buttons that the pointer holds, by number: the grab of a press lasts until all are up.
using Buttons = std::bitset<256>;

// Gives the button back; a grab that a press made active ends as well.
void ungrab_button(xcb_connection_t* connection, xcb_window_t root, std::uint8_t button) {
  xcb_ungrab_button(connection, button, root, XCB_MOD_MASK_ANY);
  xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
  xcb_flush(connection);
}

}  // namespace

X11MouseTap::X11MouseTap(std::shared_ptr<const std::atomic<std::uint8_t>> button,
                         MouseTapLogic::PressSink on_press, Options options)
    : button_(std::move(button)),
      options_(std::move(options)),
      logic_(std::move(on_press)),
      thread_("brisel-mouse", [this](TapThread& thread) { run(thread); }) {}

void X11MouseTap::run(TapThread& thread) {
  while (!thread.stopping()) {
    const auto ended = serve(thread);
    if (thread.stopping()) return;
    // A press whose release can no longer be seen is released now.
    logic_.setting(no_button);
    const std::string problem = ended ? std::string("the X connection ended") : ended.error();
    if (last_problem_ != problem) support::log_line("mouse tap: " + problem);
    last_problem_ = problem;
    thread.wait(-1, options_.retry);
  }
}

std::expected<void, std::string> X11MouseTap::serve(TapThread& thread) {
  auto connected = connect_xcb(options_.display);
  if (!connected) return std::unexpected(connected.error());
  xcb_connection_t* const connection = connected->get();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const int fd = xcb_get_file_descriptor(connection);
  // Raw button releases reach this connection while it holds no grab: they tell when the held
  // button is let go after another button's press was sent on, which ends this grab. Without
  // them a press of another button is kept back, so the release is never missed.
  std::optional<std::uint8_t> raw_opcode;
  if (const auto opcode = xinput_2_2(connection);
      opcode && select_root_xi_events(connection, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                                      XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE)) {
    raw_opcode = *opcode;
  }

  std::optional<std::uint8_t> grabbed;
  bool refused = false;
  // The buttons held while this connection's grab is active; none when it is not, or when it is
  // not known. The grab ends with the release that lets the last one go, and an answer sent
  // after that would belong to the next grab, which a later press may have begun already.
  std::optional<Buttons> held;
  for (;;) {
    const std::uint8_t code = button_->load();
    logic_.setting(code);
    const auto wanted = x_button_for(code);
    if (wanted != grabbed || refused) {
      if (grabbed) ungrab_button(connection, root, *grabbed);
      grabbed.reset();
      held.reset();
      refused = wanted && !grab_button(connection, root, *wanted);
      if (wanted && !refused) grabbed = wanted;
      const std::optional<std::string> problem =
          refused ? std::optional<std::string>("button " + std::to_string(*wanted) +
                                               " is grabbed by another program")
                  : std::nullopt;
      if (problem && last_problem_ != problem) support::log_line("mouse tap: " + *problem);
      last_problem_ = problem;
    }
    while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        // Releases only: a press is the tap's when its grab reports it below. A raw press comes
        // even when another program's grab (an application's while one of its buttons is down,
        // an open menu) takes the press; that program then reacts to it, so it starts no hold.
        if (!raw_opcode || !grabbed || generic->extension != *raw_opcode ||
            generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE) {
          continue;
        }
        const auto* raw =
            reinterpret_cast<const xcb_input_raw_button_release_event_t*>(event.get());
        logic_.button(static_cast<std::uint8_t>(raw->detail), false, button_->load());
        continue;
      }
      if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE) continue;
      // Reported only while the grab is active, and the pointer then waits for the answer.
      const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event.get());
      const bool pressed = type == XCB_BUTTON_PRESS;
      const bool configured = logic_.button(press->detail, pressed, button_->load());
      if (held) {
        held->set(press->detail, pressed);
      } else if (pressed) {
        // The press began the grab, which X begins only while no other button is down.
        held = Buttons().set(press->detail);
      }
      if (!pressed && held && held->none()) {
        // This release ended the grab: the pointer no longer waits for an answer.
        held.reset();
      } else if (configured && !pressed) {
        allow(connection, XCB_ALLOW_ASYNC_POINTER);
      } else if (!configured && pressed && raw_opcode) {
        // Another button goes on to the application under the pointer, untouched. That ends
        // this grab: the application's own grab of its press lasts while any button is down,
        // so the held button's release goes to it as well; the raw events report it here.
        allow(connection, XCB_ALLOW_REPLAY_POINTER);
        held.reset();
      } else {
        allow(connection, XCB_ALLOW_SYNC_POINTER);
      }
    }
    if (xcb_connection_has_error(connection) != 0) {
      return std::unexpected(std::string("the connection to the X server broke"));
    }
    const auto timeout = refused ? std::optional(options_.retry) : std::nullopt;
    if (thread.wait(fd, timeout) == TapThread::Woke::stop) return {};
  }
}

}  // namespace brisel::platform::linux_x11
