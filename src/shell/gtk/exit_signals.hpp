#pragma once

#include <array>
#include <functional>

namespace brisel::shell::gtk {

// SIGTERM, SIGINT and SIGHUP, received as events of the main loop instead of ending the process
// on the spot, so that the program can end in order. Watched from construction. The watch goes
// only as the program ends, and from then on the signals are ignored: a second signal while the
// program ends (a logout's SIGTERM after the user's Ctrl+C) must not cut the end short with the
// default action.
class ExitSignals {
 public:
  using Handler = std::function<void(int signal)>;

  explicit ExitSignals(Handler handler);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // The process's exit status after ending on a signal, as a shell reports a process the signal
  // ended: 128 plus the signal's number.
  static int exit_status(int signal);

 private:
  // Hands every signal waiting in the pipe to the handler.
  void drain(int fd);

  Handler handler_;
  // The signal handler writes each signal's number into the pipe; the main loop reads them.
  std::array<int, 2> pipe_{-1, -1};
  unsigned source_ = 0;
};

}  // namespace brisel::shell::gtk
