#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>

namespace brisel::platform::linux_desktop {

// One end of a TCP connection over IPv4: the address's four bytes and the port.
struct Ipv4Endpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
};

// The user whose socket is the `peer` end of the TCP connection between `peer` and `local` on
// this machine, as the kernel's socket table tells it; none when the table knows no such socket
// or does not answer. Once its process has closed it, a socket has no owner any more: it is
// then reported as none or as the superuser's.
std::optional<uid_t> connection_peer_user(const Ipv4Endpoint& local, const Ipv4Endpoint& peer);

}  // namespace brisel::platform::linux_desktop
