#include "platform/linux/x11_key_tap.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "platform/linux/xcb_connection.hpp"
#include "support/log.hpp"

namespace brisel::platform::linux_x11 {
namespace {

// The XInput extension's major opcode when the server offers version 2.2 or later.
std::expected<std::uint8_t, std::string> xinput_2_2(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
  if (extension == nullptr || extension->present == 0) {
    return std::unexpected(std::string("the X server has no XInput extension"));
  }
  const XcbPtr<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
      connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
  if (!version || version->major_version < 2 ||
      (version->major_version == 2 && version->minor_version < 2)) {
    return std::unexpected(std::string("the X server offers no XInput 2.2"));
  }
  return extension->major_opcode;
}

std::expected<void, std::string> select_raw_keys(xcb_connection_t* connection) {
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{};
  mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  mask.head.mask_len = 1;
  mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const XcbPtr<xcb_generic_error_t> error(xcb_request_check(
      connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head)));
  if (error) return std::unexpected(std::string("the X server refused the raw key events"));
  return {};
}

}  // namespace

X11KeyTap::X11KeyTap(std::shared_ptr<const std::atomic<std::uint8_t>> hold_key, Listener listener,
                     Options options)
    : hold_key_(std::move(hold_key)),
      listener_(std::move(listener)),
      options_(std::move(options)),
      logic_(listener_.on_key),
      thread_("brisel-hotkey", [this](TapThread& thread) { run(thread); }) {}

void X11KeyTap::run(TapThread& thread) {
  while (!thread.stopping()) {
    const auto ended = listen(thread);
    if (thread.stopping()) return;
    report(false, ended ? std::string("the X connection ended") : ended.error());
    // A hold in progress can no longer be seen to end.
    logic_.reset();
    thread.wait(-1, options_.retry);
  }
}

std::expected<void, std::string> X11KeyTap::listen(TapThread& thread) {
  auto connected = connect_xcb(options_.display);
  if (!connected) return std::unexpected(connected.error());
  xcb_connection_t* const connection = connected->get();
  const auto opcode = xinput_2_2(connection);
  if (!opcode) return std::unexpected(opcode.error());
  if (auto selected = select_raw_keys(connection); !selected) return selected;
  report(true, {});

  const int fd = xcb_get_file_descriptor(connection);
  for (;;) {
    while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
      if ((event->response_type & 0x7F) != XCB_GE_GENERIC) continue;
      const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
      if (generic->extension != *opcode) continue;
      const bool pressed = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
      if (!pressed && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) continue;
      const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get());
      logic_.key(static_cast<std::uint8_t>(raw->detail), pressed, hold_key_->load());
    }
    if (xcb_connection_has_error(connection) != 0) {
      return std::unexpected(std::string("the connection to the X server broke"));
    }
    if (thread.wait(fd, std::nullopt) == TapThread::Woke::stop) return {};
  }
}

// Tells the listener after every attempt; the log hears only of changes, so that a missing
// server does not fill it every two seconds.
void X11KeyTap::report(bool active, const std::string& why) {
  if (reported_ != active) {
    support::log_line(active ? std::string("key tap: listening")
                             : "key tap: not listening: " + why);
  }
  reported_ = active;
  if (listener_.on_active) listener_.on_active(active);
}

}  // namespace brisel::platform::linux_x11
