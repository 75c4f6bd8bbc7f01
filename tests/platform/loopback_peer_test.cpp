#include "platform/linux/loopback_peer.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisel::platform::linux_desktop {
namespace {

constexpr uid_t kNobody = 65534;

// A socket descriptor closed with the object.
struct Socket {
  int fd;
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

Ipv4Endpoint endpoint_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int named = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_EQ(named, 0);
  Ipv4Endpoint endpoint;
  std::memcpy(endpoint.address.data(), &address.sin_addr.s_addr, endpoint.address.size());
  endpoint.port = ntohs(address.sin_port);
  return endpoint;
}

// A client socket made as `user` (on a thread of its own, which needs root for another user) and
// connected to the listener.
int connect_as(uid_t user, const sockaddr_in& listener) {
  int fd = -1;
  std::thread([&] {
    ::setfsuid(user);
    if (static_cast<uid_t>(::setfsuid(user)) != user) return;  // it answers the one in force
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&listener), sizeof listener) != 0) {
      ::close(fd);
      fd = -1;
    }
  }).join();
  return fd;
}

TEST(LoopbackPeer, TheKernelTellsWhoseTheOtherEndOfAConnectionIs) {
  const Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.fd, 8), 0);
  ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

  struct Case {
    std::string name;
    uid_t maker;
  };
  std::vector<Case> cases = {{"this user's", ::getuid()}};
  if (::geteuid() == 0) cases.push_back({"another user's", kNobody});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Socket client(connect_as(c.maker, address));
    ASSERT_GE(client.fd, 0);
    const Socket served(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(served.fd, 0);
    const auto local = endpoint_of(served.fd, false);
    const auto peer = endpoint_of(served.fd, true);
    EXPECT_EQ(connection_peer_user(local, peer), c.maker);
    // Asked the other way round, it names the owner of the served end: this process's.
    EXPECT_EQ(connection_peer_user(peer, local), ::getuid());
  }

  // No socket has these ends.
  const Ipv4Endpoint nowhere{{127, 0, 0, 1}, 1};
  EXPECT_EQ(connection_peer_user(nowhere, nowhere), std::nullopt);
}

}  // namespace
}  // namespace brisel::platform::linux_desktop
