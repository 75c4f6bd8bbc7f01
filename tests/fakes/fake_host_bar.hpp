#pragma once

#include <memory>
#include <optional>

#include "fakes/fake_window_host.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"

namespace brisel::test {

// A floating bar and an overlay on a fake window host, where the toasts a controller shows can be
// read. Its clock and scheduler stand still: a toast stays until it is replaced.
class FakeHostBar {
 public:
  FakeHostBar();
  FakeHostBar(const FakeHostBar&) = delete;
  FakeHostBar& operator=(const FakeHostBar&) = delete;

  [[nodiscard]] const std::shared_ptr<feedback::Briselbar>& bar() const { return bar_; }
  [[nodiscard]] const std::shared_ptr<feedback::Overlay>& overlay() const { return overlay_; }
  [[nodiscard]] std::optional<feedback::Toast> toast() const;

 private:
  FakeWindowHost host_;
  FakeFeedbackState state_;
  runtime::ManualClock clock_;
  runtime::ManualScheduler scheduler_{clock_};
  std::shared_ptr<feedback::Briselbar> bar_;
  std::shared_ptr<feedback::Overlay> overlay_;
};

}  // namespace brisel::test
