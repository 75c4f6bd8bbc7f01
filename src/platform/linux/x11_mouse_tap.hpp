#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/tap_thread.hpp"
#include "platform/mouse_tap.hpp"
#include "platform/mouse_tap_logic.hpp"

namespace brisel::platform::linux_x11 {

// The mouse tap: the thread "brisel-mouse" with an X connection of its own, grabbing the
// configured extra button (middle 2, back 8, forward 9) on the root window with every modifier
// combination, so that its presses, releases and the drags while it is held reach no other
// application. A press of another button while it is held goes on to the application under
// the pointer as if nothing were grabbed; X then hands that application the rest of the
// pointer's events until every button is up, the held button's release among them. Changing the
// setting moves the grab; turning it off releases a pending press. A grab another program
// holds, or a lost server, is tried again after `retry`.
class X11MouseTap final : public MouseTap {
 public:
  struct Options {
    std::optional<std::string> display;  // none: $DISPLAY
    std::chrono::milliseconds retry{std::chrono::seconds(3)};
  };

  // `button` is the shared mouse-button cell; `on_press` runs on the tap's thread.
  X11MouseTap(std::shared_ptr<const std::atomic<std::uint8_t>> button,
              MouseTapLogic::PressSink on_press, Options options);
  X11MouseTap(std::shared_ptr<const std::atomic<std::uint8_t>> button,
              MouseTapLogic::PressSink on_press)
      : X11MouseTap(std::move(button), std::move(on_press), Options{}) {}

  // The cell has changed: the tap moves or drops its grab. From any thread.
  void setting_changed() override { thread_.wake(); }

 private:
  void run(TapThread& thread);
  std::expected<void, std::string> serve(TapThread& thread);

  std::shared_ptr<const std::atomic<std::uint8_t>> button_;
  Options options_;
  MouseTapLogic logic_;
  std::optional<std::string> last_problem_;
  // Last: the thread stops before anything it uses goes away.
  TapThread thread_;
};

}  // namespace brisel::platform::linux_x11
