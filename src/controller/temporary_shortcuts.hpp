#pragma once

namespace brisel::controller {

// The cancel shortcut is registered only while a dictation records. The keyboard layer plugs
// its real registration in here; until then a dictation is cancelled by Escape or the pages.
class TemporaryShortcuts {
 public:
  virtual ~TemporaryShortcuts() = default;
  // Registers the configured cancel shortcut (true) or removes it (false); failures are the
  // implementation's to log, never the dictation's.
  virtual void register_cancel_shortcut(bool active) = 0;
};

// Registers nothing.
class NoTemporaryShortcuts final : public TemporaryShortcuts {
 public:
  void register_cancel_shortcut(bool /*active*/) override {}
};

}  // namespace brisel::controller
