/*
 * Grabs key combinations on the X root window and turns the resulting key events into one press
 * and one release for each hotkey. Registration translates a hotkey to a keycode and X modifier
 * mask, tries the grab and stores it by id; incoming events are then matched against those stored
 * grabs. A set of held ids filters out repeats and pairs each release with its press. The X error
 * handler is process-wide, so each swap of it happens under one mutex.
 */
#include "shell/gtk/global_shortcuts.hpp"

#include <X11/XKBlib.h>

#include <array>
#include <mutex>

namespace brisel::shell::gtk {

namespace {

// X matches a grab's modifiers exactly, so each lock state needs its own grab.
constexpr std::array<unsigned, 4> lock_variants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned relevant_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & modifier_shift) mask |= ShiftMask;
  if (modifiers & modifier_control) mask |= ControlMask;
  if (modifiers & modifier_alt) mask |= Mod1Mask;
  if (modifiers & modifier_super) mask |= Mod4Mask;
  return mask;
}

// X reports a refused grab asynchronously; a temporary handler collects it for one XSync.
std::mutex error_mutex;
bool grab_refused = false;

int record_grab_error(Display*, XErrorEvent* error) {
  // BadAccess is X's answer when another client holds the same grab; other errors are swallowed,
  // because Xlib's default handler would end the process.
  if (error->error_code == BadAccess) grab_refused = true;
  return 0;
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(Display* display, Handler handler)
    : display_(display), root_(DefaultRootWindow(display)), handler_(std::move(handler)) {
  Bool supported = False;
  // Without this a held key would send release and press pairs, and each pair would look like a
  // new press.
  XkbSetDetectableAutoRepeat(display_, True, &supported);
}

GlobalShortcuts::~GlobalShortcuts() { unregister_all(); }

ShortcutResult GlobalShortcuts::register_hotkey(const Hotkey& hotkey) {
  if (grabs_.contains(hotkey.id)) {
    return std::unexpected(state::ShortcutFault::duplicate);
  }
  const KeyCode keycode = XKeysymToKeycode(display_, hotkey.keysym);
  if (keycode == 0) {
    return std::unexpected(state::ShortcutFault::no_such_key);
  }
  const Grab grab{keycode, x_modifiers(hotkey.modifiers)};
  bool refused = false;
  {
    const std::lock_guard lock(error_mutex);
    // Errors of earlier requests are flushed to the previous handler first, so that they are not
    // taken for a refused grab.
    XSync(display_, False);
    grab_refused = false;
    const auto previous = XSetErrorHandler(&record_grab_error);
    for (const unsigned variant : lock_variants) {
      XGrabKey(display_, grab.keycode, grab.modifiers | variant, root_, False, GrabModeAsync,
               GrabModeAsync);
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
    refused = grab_refused;
  }
  if (refused) {
    // X may have refused one lock variant and granted the other three, so all four are given back.
    ungrab(grab);
    return std::unexpected(state::ShortcutFault::taken);
  }
  grabs_[hotkey.id] = grab;
  return {};
}

void GlobalShortcuts::ungrab(const Grab& grab) {
  const std::lock_guard lock(error_mutex);
  const auto previous = XSetErrorHandler(&record_grab_error);
  for (const unsigned variant : lock_variants) {
    XUngrabKey(display_, grab.keycode, grab.modifiers | variant, root_);
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
}

ShellResult GlobalShortcuts::unregister_hotkey(const Hotkey& hotkey) {
  const auto found = grabs_.find(hotkey.id);
  if (found == grabs_.end()) {
    return std::unexpected(std::string("This shortcut is not registered."));
  }
  ungrab(found->second);
  // A hotkey removed while held gets no released call; its later key release finds nothing to
  // match.
  held_.erase(found->first);
  grabs_.erase(found);
  return {};
}

void GlobalShortcuts::unregister_all() {
  for (const auto& [id, grab] : grabs_) ungrab(grab);
  grabs_.clear();
  held_.clear();
}

bool GlobalShortcuts::handle_event(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return false;
  const auto& key = event.xkey;
  // Lock and mouse button bits are masked out: Ctrl+Shift with Num Lock arrives as 1 + 4 + 16 = 21
  // and is compared as 5.
  const unsigned modifiers = key.state & relevant_modifiers;
  for (const auto& [id, grab] : grabs_) {
    if (grab.keycode != key.keycode || grab.modifiers != modifiers) continue;
    if (event.type == KeyPress) {
      // Inserting an id that is already held changes nothing, so a repeated press is consumed
      // without a second call.
      if (held_.insert(id).second) handler_(id, ShortcutState::pressed);
    } else if (held_.erase(id) != 0) {
      handler_(id, ShortcutState::released);
    }
    return true;
  }
  // A release after a modifier came up first no longer matches the grab's modifiers; end the
  // press of the same key all the same, so that a hold never sticks.
  if (event.type == KeyRelease) {
    // For Ctrl+K with Ctrl let go first, the release of K carries no modifiers; here the keycode
    // and the held id suffice.
    for (const auto& [id, grab] : grabs_) {
      if (grab.keycode == key.keycode && held_.erase(id) != 0) {
        handler_(id, ShortcutState::released);
        return true;
      }
    }
  }
  return false;
}

}  // namespace brisel::shell::gtk
