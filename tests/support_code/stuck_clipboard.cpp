#include "support_code/stuck_clipboard.hpp"

#include <X11/Xlib.h>

namespace brisel::test {

StuckClipboardOwner::StuckClipboardOwner() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
  XSync(display_, False);
}

StuckClipboardOwner::~StuckClipboardOwner() {
  if (display_ == nullptr) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

bool StuckClipboardOwner::owns() const {
  return display_ != nullptr &&
         XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False)) == window_;
}

}  // namespace brisel::test
