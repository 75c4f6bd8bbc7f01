#include "commands/cancel_shortcut.hpp"

#include <algorithm>

#include "shell/main_thread_call.hpp"

namespace brisel::commands {
namespace {

bool slot_taken(ShortcutRegistry& registry) {
  return registry.cancel_slot().with([](const auto& slot) { return slot.has_value(); });
}

// On the main thread, where the shortcut setup also runs, so that a setup cannot come between
// the checks and the registration: the slot is still empty, the keys are none of the other
// shortcuts', and the shell takes them. Then the row and the slot record it.
void register_on_main(shell::Shell& shell, ShortcutRegistry& registry,
                      const shell::Hotkey& hotkey) {
  if (slot_taken(registry)) return;
  if (registry.action_for_id(hotkey.id) != ShortcutAction::none) return;
  if (!shell.register_shortcut(hotkey)) return;
  registry.actions().with([&](auto& rows) {
    rows.push_back({.hotkey_id = hotkey.id, .action = ShortcutAction::cancel});
  });
  registry.cancel_slot().with([&](auto& slot) { slot = hotkey; });
}

std::optional<shell::Hotkey> configured_cancel(const CancelShortcutAccess& access) {
  const auto setting = access.cancel_setting ? access.cancel_setting() : std::nullopt;
  if (!setting) return std::nullopt;
  auto hotkey = shell::parse_shortcut(*setting);
  if (!hotkey) return std::nullopt;
  return *hotkey;
}

// On the main thread: the slot is emptied, the row leaves the table and the keys are let go.
void unregister_on_main(const CancelShortcutAccess& access) {
  const auto hotkey = access.registry.cancel_slot().with([](auto& slot) {
    auto taken = slot;
    slot.reset();
    return taken;
  });
  if (!hotkey) return;
  access.registry.actions().with([id = hotkey->id](auto& rows) {
    std::erase_if(rows, [id](const auto& row) { return row.hotkey_id == id; });
  });
  (void)access.shell.unregister_shortcut(*hotkey);
}

}  // namespace

void QueuedCancelShortcut::register_cancel_shortcut(bool active) {
  access_.shell.post_to_main([this, active] {
    if (!active) {
      unregister_on_main(access_);
      return;
    }
    if (const auto hotkey = configured_cancel(access_)) {
      register_on_main(access_.shell, access_.registry, *hotkey);
    }
  });
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<void> register_cancel_shortcut(const CancelShortcutAccess& access) {
  if (slot_taken(access.registry)) co_return;
  const auto setting = access.cancel_setting ? access.cancel_setting() : std::nullopt;
  if (!setting) co_return;
  const auto hotkey = shell::parse_shortcut(*setting);
  if (!hotkey) co_return;
  auto registering = shell::call_on_main(
      access.shell, [&shell = access.shell, &registry = access.registry, hotkey = *hotkey] {
        register_on_main(shell, registry, hotkey);
        return true;
      });
  co_await std::move(registering);
}

// Awaited where made; clang-tidy 16 also reports the lambdas of its body as its parameters.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters)
runtime::Task<void> unregister_cancel_shortcut(const CancelShortcutAccess& access) {
  const auto hotkey = access.registry.cancel_slot().with([](auto& slot) {
    auto taken = slot;
    slot.reset();
    return taken;
  });
  if (!hotkey) co_return;
  access.registry.actions().with([id = hotkey->id](auto& rows) {
    std::erase_if(rows, [id](const auto& row) { return row.hotkey_id == id; });
  });
  auto unregistering = shell::call_on_main(access.shell, [&shell = access.shell, hotkey = *hotkey] {
    return shell.unregister_shortcut(hotkey).has_value();
  });
  co_await std::move(unregistering);
}
// NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)

}  // namespace brisel::commands
