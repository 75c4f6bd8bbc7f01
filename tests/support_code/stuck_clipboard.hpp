#pragma once

#include <string>
#include <vector>

struct _XDisplay;  // NOLINT: Xlib's own name for its Display

namespace brisel::test {

// Another program's window on $DISPLAY that takes a selection (CLIPBOARD unless told otherwise)
// and never answers anyone who asks for its content: its connection reads no event while it
// holds it. Gone with the object.
class StuckClipboardOwner {
 public:
  explicit StuckClipboardOwner(const char* selection = "CLIPBOARD");
  ~StuckClipboardOwner();
  StuckClipboardOwner(const StuckClipboardOwner&) = delete;
  StuckClipboardOwner& operator=(const StuckClipboardOwner&) = delete;

  // Whether its window holds the selection now (false once another program took it).
  [[nodiscard]] bool owns() const;

  // The targets it has been asked for so far, in order: the requests waiting, unanswered, in
  // its queue. Reading them answers none.
  std::vector<std::string> requests();

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
  unsigned long selection_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace brisel::test
