/*
 * Builds the callbacks through which the floating bar reads the undo offer and the application in
 * front; each captures its own shared handles, so it can outlive the parts passed in.
 */
#include "controller/bar_hooks.hpp"

#include <utility>

#include "runtime/clock.hpp"
#include "text/context.hpp"
#include "text/insertion.hpp"

namespace brisel::controller {

feedback::BarHooks make_bar_hooks(const BarHookParts& parts) {
  return feedback::BarHooks{
      .can_undo_ai =
          [undo = parts.undo] { return undo->can_undo(runtime::system_clock().monotonic_now()); },
      .frontmost_pid = [frontmost = parts.frontmost] { return text::frontmost_pid(*frontmost); },
      .detect_frontmost_app =
          [frontmost = parts.frontmost, permissions = parts.permissions,
           &pool = parts.blocking_pool](feedback::BarHooks::AppFound found) {
            // The answer comes on a pool thread, and the accessibility permission is read when the
            // job runs.
            runtime::asio::post(pool, [frontmost, permissions, found = std::move(found)] {
              found(text::detect_app_context(*frontmost, permissions->accessibility_granted()));
            });
          }};
}

}  // namespace brisel::controller
