#pragma once

#include "controller/undo_record.hpp"
#include "feedback/briselbar.hpp"
#include "platform/frontmost_app.hpp"
#include "platform/permissions.hpp"
#include "runtime/asio.hpp"
#include "support/shared_ref.hpp"

namespace brisel::controller {

// What the floating bar asks of the dictations: the undo offer they keep and the application
// the user works in.
struct BarHookParts {
  support::SharedRef<const UndoSlot> undo;
  support::SharedRef<platform::FrontmostApp> frontmost;
  support::SharedRef<platform::Permissions> permissions;
  // The detection of the frontmost application blocks: it runs here. The runtime that owns the
  // pool stops after the bar's tracking, the only caller of the hooks.
  runtime::asio::thread_pool& blocking_pool;
};

// The bar's hooks: the undo offer, the frontmost process and the application under it.
feedback::BarHooks make_bar_hooks(const BarHookParts& parts);

}  // namespace brisel::controller
