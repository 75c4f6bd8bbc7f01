#include "shell/gtk/exit_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "support/log.hpp"

namespace brisel::shell::gtk {
namespace {

constexpr std::array<int, 3> watched_signals{SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches nothing but process-wide cells: the write end of the watch's pipe
// (-1 while none is watched), and how many handlers are running, so that the pipe is closed
// only once none can write to it any more.
std::atomic<int> signal_pipe{-1};      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<int> running_handlers{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void forward_signal(int number) {
  const int saved_errno = errno;
  running_handlers.fetch_add(1);
  if (const int fd = signal_pipe.load(); fd >= 0) {
    const auto byte = static_cast<unsigned char>(number);
    (void)::write(fd, &byte, 1);  // a full pipe already holds a signal to act on
  }
  running_handlers.fetch_sub(1);
  errno = saved_errno;
}

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(signal, &action, nullptr);
}

}  // namespace

ExitSignals::ExitSignals(Handler handler) : handler_(std::move(handler)) {
  if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    support::log_line(std::string("exit signals: cannot watch them: ") + std::strerror(errno));
    pipe_ = {-1, -1};
    return;
  }
  signal_pipe.store(pipe_[1]);
  source_ = g_unix_fd_add(
      pipe_[0], G_IO_IN,
      +[](gint fd, GIOCondition /*condition*/, gpointer self) -> gboolean {
        static_cast<ExitSignals*>(self)->drain(fd);
        return G_SOURCE_CONTINUE;
      },
      this);
  for (const int signal : watched_signals) {
    set_action(signal, &forward_signal);
  }
}

ExitSignals::~ExitSignals() {
  if (source_ == 0) {
    return;
  }
  // Ignored from here until the process ends: no handler starts any more, and one that started
  // before either finds no pipe or is waited for.
  for (const int signal : watched_signals) {
    set_action(signal, SIG_IGN);
  }
  signal_pipe.store(-1);
  while (running_handlers.load() != 0) {
    std::this_thread::yield();
  }
  g_source_remove(source_);
  for (const int fd : pipe_) {
    ::close(fd);
  }
}

int ExitSignals::exit_status(int signal) { return 128 + signal; }

void ExitSignals::drain(int fd) {
  unsigned char numbers[16];
  for (;;) {
    const ssize_t got = ::read(fd, numbers, sizeof numbers);
    if (got <= 0) {
      return;  // drained (EAGAIN), or interrupted: the source fires again while bytes are left
    }
    for (ssize_t i = 0; i < got; ++i) {
      // Watching goes on: a second signal while the loop still runs finds the same handler.
      handler_(numbers[i]);
    }
  }
}

}  // namespace brisel::shell::gtk
