#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/shortcut_registry.hpp"
#include "controller/temporary_shortcuts.hpp"
#include "runtime/asio.hpp"
#include "shell/shell.hpp"

namespace brisel::commands {

// What the temporary cancel shortcut needs: the shell's global shortcuts, the registry, and the
// "cancelShortcut" setting as it stands when a dictation starts streaming.
struct CancelShortcutAccess {
  shell::Shell& shell;
  ShortcutRegistry& registry;
  std::function<std::optional<std::string>()> cancel_setting;
};

// Registers the cancel shortcut for a streaming dictation, unless it is registered already.
// Nothing happens, silently, when the setting is absent or unreadable, when the combination is
// one of the other shortcuts, or when another program holds it. The registration runs on the
// main thread; the task waits for it without blocking its worker.
runtime::Task<void> register_cancel_shortcut(const CancelShortcutAccess& access);

// Removes the cancel shortcut when one is registered: its row leaves the action table and the
// shell lets the keys go (on the main thread, waited for; a failure is ignored).
runtime::Task<void> unregister_cancel_shortcut(const CancelShortcutAccess& access);

// The controller's way in: each change is queued on the main thread in the order the controller
// asks for it, so a removal never overtakes the registration it undoes, and no runtime worker
// waits on the main thread.
class QueuedCancelShortcut final : public controller::TemporaryShortcuts {
 public:
  explicit QueuedCancelShortcut(CancelShortcutAccess access) : access_(std::move(access)) {}
  void register_cancel_shortcut(bool active) override;

 private:
  CancelShortcutAccess access_;
};

}  // namespace brisel::commands
