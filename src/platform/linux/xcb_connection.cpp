/*
 * Opens XCB connections and wraps the XInput requests made on them, handing failures back as error
 * strings or an empty optional. A caller connects first, then uses xinput_2_2 before
 * select_root_xi_events, since the version query is what announces the client as an XInput 2
 * client. Replies and errors are owned by XcbPtr, the connection by XcbConnection.
 */
#include "platform/linux/xcb_connection.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace brisel::platform::linux_x11 {

void XcbDisconnect::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

void XcbFree::operator()(void* data) const {
  // XCB allocates its replies and events with malloc and leaves freeing them to the caller.
  std::free(data);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}

std::expected<XcbConnection, std::string> connect_xcb(const std::optional<std::string>& display) {
  // xcb_connect always hands back a connection, a failed one included, which must be freed.
  XcbConnection connection(xcb_connect(display ? display->c_str() : nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) {
    // getenv gives null when DISPLAY is unset, and a std::string must not be built from null,
    // hence the empty name below.
    const char* named = display ? display->c_str() : std::getenv("DISPLAY");
    return std::unexpected("cannot connect to the X display " +
                           std::string(named != nullptr ? named : ""));
  }
  return connection;
}

// With a mask of 0x001fffff the result is 0xffe00000; window 0x04200007 masked with that gives
// 0x04200000, the part its client's other ids share.
std::optional<std::uint32_t> client_id_bits(const std::optional<std::string>& display) {
  const auto connection = connect_xcb(display);
  if (!connection) return std::nullopt;
  // The setup names the bits a client may set in its ids; the rest tell the client.
  return ~xcb_get_setup(connection->get())->resource_id_mask;
}

std::expected<std::uint8_t, std::string> xinput_2_2(xcb_connection_t* connection) {
  // This reply stays in the connection's cache and must not be freed, unlike the version reply
  // below.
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

std::expected<void, std::string> select_root_xi_events(xcb_connection_t* connection,
                                                       std::uint32_t mask) {
  // The request expects the mask words directly after the header, so the two lie side by side;
  // mask_len counts 32-bit words, here one.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } selection{};
  selection.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  selection.head.mask_len = 1;
  selection.bits = mask;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Waits for the server's verdict; null means that it accepted the selection.
  const XcbPtr<xcb_generic_error_t> error(xcb_request_check(
      connection, xcb_input_xi_select_events_checked(connection, root, 1, &selection.head)));
  if (error) return std::unexpected(std::string("the X server refused the XInput events"));
  return {};
}

}  // namespace brisel::platform::linux_x11
