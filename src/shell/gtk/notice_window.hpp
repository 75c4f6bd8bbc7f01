#pragma once

#include <string>

namespace brisel::shell::gtk {

// A notice the user must read once, in a window of its own: the text (which can be selected and
// copied, a file's path for one) and an OK button that closes it. It never takes the focus from
// the application the user works in, where a paste may be on its way. On the main thread.
void open_notice_window(const std::string& title, const std::string& text);

}  // namespace brisel::shell::gtk
