#pragma once

#include <array>
#include <functional>

namespace brisel::shell::gtk {

// SIGTERM, SIGINT and SIGHUP, received as events of the main loop instead of ending the process
// on the spot, so that the program can end in order. Watched from construction to destruction.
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
  struct Watch {
    ExitSignals* owner = nullptr;
    int signal = 0;
    unsigned source = 0;
  };
  static int on_signal(void* watch);

  Handler handler_;
  std::array<Watch, 3> watches_{};
};

}  // namespace brisel::shell::gtk
