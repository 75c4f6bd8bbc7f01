#include "platform/linux/x11_key_tap.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// XCB's XKB header names a member "explicit", a C++ keyword: it is renamed while the header is
// read (none of those members is used here).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#include <algorithm>

#include "platform/linux/xcb_connection.hpp"
#include "support/log.hpp"

namespace brisel::platform::linux_x11 {
namespace {

std::expected<void, std::string> select_raw_keys(xcb_connection_t* connection) {
  if (select_root_xi_events(connection, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                            XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)) {
    return {};
  }
  return std::unexpected(std::string("the X server refused the raw key events"));
}

// Whether the XKB extension answers; without it the tap makes no repeats.
bool use_xkb(xcb_connection_t* connection) {
  const XcbPtr<xcb_xkb_use_extension_reply_t> reply(xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
      nullptr));
  return reply && reply->supported != 0;
}

// The core keyboard's repeat rate when `code` repeats: repeats switched on and the key among
// those that repeat. Read at each press, so a rate the user changes applies at once.
std::optional<RepeatRate> repeat_rate(xcb_connection_t* connection, std::uint8_t code) {
  const XcbPtr<xcb_xkb_get_controls_reply_t> controls(xcb_xkb_get_controls_reply(
      connection, xcb_xkb_get_controls(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr));
  if (!controls || (controls->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) == 0 ||
      (controls->perKeyRepeat[code / 8] & (1U << (code % 8))) == 0) {
    return std::nullopt;
  }
  return RepeatRate{std::chrono::milliseconds(controls->repeatDelay),
                    std::chrono::milliseconds(controls->repeatInterval)};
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
    // A hold in progress can no longer be seen to end, nor Escape to be let go.
    logic_.reset();
    escape_repeat_.reset();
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
  const bool xkb = use_xkb(connection);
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
      const auto code = static_cast<std::uint8_t>(raw->detail);
      const bool escape_press = pressed && code == keycode::escape;
      escape_repeat_.key(code, pressed, EscapeRepeat::Clock::now(),
                         escape_press && xkb ? repeat_rate(connection, code) : std::nullopt);
      logic_.key(code, pressed, hold_key_->load());
    }
    if (xcb_connection_has_error(connection) != 0) {
      return std::unexpected(std::string("the connection to the X server broke"));
    }
    const auto now = EscapeRepeat::Clock::now();
    if (escape_repeat_.take_due(now)) logic_.key(keycode::escape, true, hold_key_->load());
    std::optional<std::chrono::milliseconds> until_repeat;
    if (const auto next = escape_repeat_.next()) {
      until_repeat = std::max(std::chrono::milliseconds(0),
                              std::chrono::ceil<std::chrono::milliseconds>(*next - now));
    }
    if (thread.wait(fd, until_repeat) == TapThread::Woke::stop) return {};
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
