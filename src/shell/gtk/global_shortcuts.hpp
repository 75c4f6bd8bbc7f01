#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "shell/shell.hpp"

namespace brisel::shell::gtk {

// System-wide shortcuts through XGrabKey on the root window. Each hotkey is grabbed with every
// combination of Caps Lock and Num Lock, so that those locks never hide a press. Press and
// release are both delivered; with detectable auto-repeat a held key gives one press.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(std::uint32_t hotkey_id, ShortcutState state)>;

  GlobalShortcuts(Display* display, Handler handler);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // An error names why: keys already registered here, a key the keyboard lacks, or keys another
  // program holds.
  ShortcutResult register_hotkey(const Hotkey& hotkey);
  ShellResult unregister_hotkey(const Hotkey& hotkey);
  void unregister_all();

  // Handles one X event; true when it belonged to a registered hotkey.
  bool handle_event(const XEvent& event);

 private:
  struct Grab {
    KeyCode keycode;
    unsigned modifiers;
  };
  void ungrab(const Grab& grab);

  Display* display_;
  Window root_;
  Handler handler_;
  std::map<std::uint32_t, Grab> grabs_;  // by hotkey id
  std::set<std::uint32_t> held_;         // ids pressed and not yet released
};

}  // namespace brisel::shell::gtk
