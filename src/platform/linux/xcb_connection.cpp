#include "platform/linux/xcb_connection.hpp"

#include <xcb/xcb.h>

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
    const char* named = display ? display->c_str() : std::getenv("DISPLAY");
    return std::unexpected("cannot connect to the X display " +
                           std::string(named != nullptr ? named : ""));
  }
  return connection;
}

}  // namespace brisel::platform::linux_x11
