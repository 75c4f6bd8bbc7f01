#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace brisel::shell::gtk {

// What happens when the connection to the X server breaks. Xlib then ends the process from
// whichever thread noticed it, and GDK's own handler exits on the spot. This handler first runs
// the program's last words (restoring the output audio) and then ends the process with status
// 1: nothing that needs the display can be taken down in order any more, and everything else
// of the program is either saved already or goes with the process. One handler at a time, for
// the whole process, as Xlib has it; the previous one comes back on destruction.
class DisplayLoss {
 public:
  explicit DisplayLoss(std::function<void()> last_words);
  ~DisplayLoss();
  DisplayLoss(const DisplayLoss&) = delete;
  DisplayLoss& operator=(const DisplayLoss&) = delete;

  static constexpr int exit_status = 1;

 private:
  static int on_io_error(Display* display);

  std::function<void()> last_words_;
  XIOErrorHandler previous_ = nullptr;
};

}  // namespace brisel::shell::gtk
