// A second launch of the program, for the tests of a first instance that hangs up at once or
// takes no knock: it takes the single-instance guard at the socket path given as its argument,
// as the program does, and says what it found. The knock's send is held here until the first
// instance has hung up, so that it always meets the closed connection that it meets by chance
// when the first instance is quick.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <variant>

#include "shell/gtk/single_instance.hpp"

// Takes the place of the C library's send for the whole program: only the knock sends.
extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  pollfd hang_up{fd, POLLRDHUP, 0};
  while (::poll(&hang_up, 1, -1) < 0 && errno == EINTR) {
  }
  return ::sendto(fd, buffer, length, flags, nullptr, 0);
}

int main(int argc, char** argv) {
  using brisel::shell::gtk::SingleInstance;
  if (argc != 2) return 2;
  // A program starts with SIGPIPE's default action, whatever the test's runner ignores.
  std::signal(SIGPIPE, SIG_DFL);
  const auto acquired = SingleInstance::acquire(argv[1], [] {});
  if (std::holds_alternative<SingleInstance::AnotherInstanceRuns>(acquired)) {
    std::cout << "another instance runs" << std::endl;
    return 0;
  }
  if (const auto* failed = std::get_if<SingleInstance::Failed>(&acquired)) {
    std::cout << "failed: " << failed->message << std::endl;
  } else {
    std::cout << "acquired" << std::endl;
  }
  return 1;
}
