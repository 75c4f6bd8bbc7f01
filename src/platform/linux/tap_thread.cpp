/*
 * Runs a body on its own thread and lets other threads interrupt its waits through an eventfd
 * polled beside the caller's descriptor. The destructor sets the stop flag, wakes the thread and
 * joins it.
 */
#include "platform/linux/tap_thread.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "support/log.hpp"

namespace brisel::platform::linux_x11 {

TapThread::TapThread(std::string name, std::function<void(TapThread&)> body)
    : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      body_(std::move(body)),
      name_(std::move(name)) {
  if (event_fd_ < 0) throw std::runtime_error("cannot create the wake-up of " + name_);
  thread_ = std::thread([this] {
    // Thread names are limited to 15 bytes; ours are shorter.
    ::pthread_setname_np(::pthread_self(), name_.c_str());
    // An exception that left the thread's function would end the whole process.
    try {
      body_(*this);
    } catch (const std::exception& error) {
      support::log_line(name_ + " ended: " + error.what());
    }
  });
}

TapThread::~TapThread() {
  // Set before the wake, or the thread could use up the wake, see no stop and sleep again.
  stop_.store(true);
  wake();
  if (thread_.joinable()) thread_.join();
  ::close(event_fd_);
}

void TapThread::wake() const {
  const std::uint64_t one = 1;
  // A full counter already wakes the thread; nothing is lost when this write fails.
  (void)!::write(event_fd_, &one, sizeof one);
}

TapThread::Woke TapThread::wait(int fd, std::optional<std::chrono::milliseconds> timeout) {
  if (stopping()) return Woke::stop;
  std::array<pollfd, 2> fds{pollfd{event_fd_, POLLIN, 0}, pollfd{fd, POLLIN, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  const int limit = timeout ? static_cast<int>(timeout->count()) : -1;
  int ready = ::poll(fds.data(), count, limit);
  while (ready < 0 && errno == EINTR) ready = ::poll(fds.data(), count, limit);
  // Checked before the counter, so the destructor's wake is reported as stop.
  if (stopping()) return Woke::stop;
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    // Reading resets the counter: three wakes before one wait give a single Woke::wake. Input
    // ready meanwhile stays for the next wait.
    std::uint64_t counter = 0;
    (void)!::read(event_fd_, &counter, sizeof counter);
    return Woke::wake;
  }
  // Hang-ups and errors count as input too.
  if (ready > 0 && count == 2 && fds[1].revents != 0) return Woke::input;
  return Woke::timeout;
}

}  // namespace brisel::platform::linux_x11
