/*
 * Builds a real bar and overlay on fake parts; the bar comes first because the overlay is given a
 * reference to it.
 */
#include "fakes/fake_host_bar.hpp"

namespace brisel::test {

FakeHostBar::FakeHostBar() {
  host_.add_window("briselbar");
  host_.add_window("overlay");
  bar_ = feedback::Briselbar::create({host_, state_, scheduler_, clock_, {}});
  overlay_ = feedback::Overlay::create({host_, state_, *bar_, scheduler_});
}

std::optional<feedback::Toast> FakeHostBar::toast() const { return bar_->lock_bar_state()->toast; }

}  // namespace brisel::test
