#include "shell/gtk/display_loss.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace brisel::shell::gtk {
namespace {

// Xlib's handler takes no user data, so the one instance is found here.
std::atomic<DisplayLoss*> active{nullptr};
std::atomic_flag ending = ATOMIC_FLAG_INIT;

}  // namespace

DisplayLoss::DisplayLoss(std::function<void()> last_words) : last_words_(std::move(last_words)) {
  active.store(this);
  previous_ = XSetIOErrorHandler(&DisplayLoss::on_io_error);
}

DisplayLoss::~DisplayLoss() {
  XSetIOErrorHandler(previous_);
  active.store(nullptr);
}

int DisplayLoss::on_io_error(Display*) {
  if (ending.test_and_set()) {
    // Another thread lost its connection too and is ending the process: let it finish.
    for (;;) {
      ::pause();
    }
  }
  std::fputs("lost the connection to the X display\n", stderr);
  if (DisplayLoss* const self = active.load(); self != nullptr && self->last_words_) {
    try {
      self->last_words_();
    } catch (...) {
      // Ending anyway.
    }
  }
  ::_exit(exit_status);
}

}  // namespace brisel::shell::gtk
