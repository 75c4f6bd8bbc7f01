/*
 * Takes an X selection with a tiny window that is never mapped, and leaves requests for it
 * unanswered in the queue of its own connection. Without a display the object stays inert, as each
 * method checks for null first.
 */
#include "support_code/stuck_clipboard.hpp"

#include <X11/Xlib.h>

namespace brisel::test {

StuckClipboardOwner::StuckClipboardOwner(const char* selection) : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  selection_ = XInternAtom(display_, selection, False);
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, selection_, window_, CurrentTime);
  // Makes the server handle the claim before the constructor returns.
  XSync(display_, False);
}

StuckClipboardOwner::~StuckClipboardOwner() {
  if (display_ == nullptr) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

bool StuckClipboardOwner::owns() const {
  return display_ != nullptr && XGetSelectionOwner(display_, selection_) == window_;
}

std::vector<std::string> StuckClipboardOwner::requests() {
  if (display_ == nullptr) return {};
  // The round trip brings in what the server has sent so far; the loop then empties the queue
  // without blocking.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != SelectionRequest) continue;
    char* name = XGetAtomName(display_, event.xselectionrequest.target);
    requests_.emplace_back(name != nullptr ? name : "?");
    XFree(name);
  }
  return requests_;
}

}  // namespace brisel::test
