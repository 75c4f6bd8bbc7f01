#pragma once

#include <cstdint>

#include "state/app_state.hpp"
#include "state/overlay_phase.hpp"
#include "state/settings.hpp"

namespace brisel::state {

// What the overlay and the floating bar read and write of the application state.
class FeedbackState {
 public:
  virtual ~FeedbackState() = default;
  // A copy of the settings in force.
  [[nodiscard]] virtual Settings read_settings() const = 0;
  // The shared hold-key cell: 0 for none, 1 to 5 for fn ... ctrlWin.
  [[nodiscard]] virtual std::uint8_t hold_key_code() const = 0;
  // The overlay phase kept for the snapshot and the idle checks.
  virtual void store_phase(OverlayPhase phase) = 0;
  [[nodiscard]] virtual OverlayPhase current_phase() const = 0;
};

// The same, read from and written to the application state.
class AppFeedbackState final : public FeedbackState {
 public:
  explicit AppFeedbackState(AppState& state) : state_(state) {}
  [[nodiscard]] Settings read_settings() const override;
  [[nodiscard]] std::uint8_t hold_key_code() const override;
  void store_phase(OverlayPhase phase) override;
  [[nodiscard]] OverlayPhase current_phase() const override;

 private:
  AppState& state_;
};

}  // namespace brisel::state
