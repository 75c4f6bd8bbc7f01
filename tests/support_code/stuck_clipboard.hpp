#pragma once

struct _XDisplay;  // NOLINT: Xlib's own name for its Display

namespace brisel::test {

// Another program's window on $DISPLAY that takes the clipboard and never answers anyone who
// asks for its content: its connection never reads an event. Gone with the object.
class StuckClipboardOwner {
 public:
  StuckClipboardOwner();
  ~StuckClipboardOwner();
  StuckClipboardOwner(const StuckClipboardOwner&) = delete;
  StuckClipboardOwner& operator=(const StuckClipboardOwner&) = delete;

  // Whether its window holds the clipboard now (false once another program took it).
  [[nodiscard]] bool owns() const;

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
};

}  // namespace brisel::test
