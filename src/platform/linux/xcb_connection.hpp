#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

// XCB's connection type, declared here so that its headers stay out of the headers that other
// code includes.
struct xcb_connection_t;

namespace brisel::platform::linux_x11 {

struct XcbDisconnect {
  void operator()(xcb_connection_t* connection) const;
};
// A connection of its own to the X server. Unlike an Xlib connection, a broken one only reports
// itself (xcb_connection_has_error) and never ends the process, so the taps survive a lost or
// restarted X server.
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Connects to the display named, or to $DISPLAY; the error names the display.
std::expected<XcbConnection, std::string> connect_xcb(const std::optional<std::string>& display);

// Frees what XCB hands out (replies, events, errors).
struct XcbFree {
  void operator()(void* data) const;
};
template <class T>
using XcbPtr = std::unique_ptr<T, XcbFree>;

// The bits of a resource id (a window's, say) that every resource of one client shares: the
// server hands each client ids that differ from the others' there. None when the display
// cannot be reached.
std::optional<std::uint32_t> client_id_bits(const std::optional<std::string>& display);

// The XInput extension's major opcode when the server offers version 2.2 or later.
std::expected<std::uint8_t, std::string> xinput_2_2(xcb_connection_t* connection);

// Asks for the XInput 2 events of `mask` (XCB_INPUT_XI_EVENT_MASK_* bits) from every master
// device on the root window; the error says the server refused.
std::expected<void, std::string> select_root_xi_events(xcb_connection_t* connection,
                                                       std::uint32_t mask);

}  // namespace brisel::platform::linux_x11
