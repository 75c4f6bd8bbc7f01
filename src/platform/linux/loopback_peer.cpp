#include "platform/linux/loopback_peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace brisel::platform::linux_desktop {
namespace {

// TCP states (include/net/tcp_states.h) in which the kernel keeps no owner for a socket and the
// table reports user 0: the end that was closed already, and a half-open connection.
constexpr std::uint8_t kTimeWait = 6;
constexpr std::uint8_t kNewSynReceived = 12;

// An answer's header, then the socket found.
constexpr std::size_t kHeaderBytes = NLMSG_ALIGN(sizeof(nlmsghdr));
constexpr std::size_t kFoundBytes = kHeaderBytes + sizeof(inet_diag_msg);

struct Netlink {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  Netlink() = default;
  ~Netlink() {
    if (fd >= 0) ::close(fd);
  }
  Netlink(const Netlink&) = delete;
  Netlink& operator=(const Netlink&) = delete;
};

struct LookUp {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

LookUp look_up(const Ipv4Endpoint& local, const Ipv4Endpoint& peer) {
  LookUp message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its four values
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  // The socket sought is the peer's: its own end is the "source".
  message.request.id.idiag_sport = htons(peer.port);
  message.request.id.idiag_dport = htons(local.port);
  std::memcpy(&message.request.id.idiag_src[0], peer.address.data(), peer.address.size());
  std::memcpy(&message.request.id.idiag_dst[0], local.address.data(), local.address.size());
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return message;
}

}  // namespace

std::optional<uid_t> connection_peer_user(const Ipv4Endpoint& local, const Ipv4Endpoint& peer) {
  const Netlink netlink;
  if (netlink.fd < 0) return std::nullopt;
  const LookUp message = look_up(local, peer);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return std::nullopt;
  }
  // The kernel answers while it takes the request: the answer is there, or there is none.
  std::array<char, 8192> answer{};
  const ssize_t received = ::recv(netlink.fd, answer.data(), answer.size(), MSG_DONTWAIT);
  if (received < static_cast<ssize_t>(kFoundBytes)) return std::nullopt;
  nlmsghdr header{};
  std::memcpy(&header, answer.data(), sizeof header);
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < kFoundBytes) {
    return std::nullopt;  // an error: no such socket
  }
  inet_diag_msg found{};
  std::memcpy(&found, answer.data() + kHeaderBytes, sizeof found);
  if (found.idiag_state == kTimeWait || found.idiag_state == kNewSynReceived) return std::nullopt;
  return found.idiag_uid;
}

}  // namespace brisel::platform::linux_desktop
