/*
 * Forwards the overlay's reads and writes to the shared application state; settings and phase are
 * handed out as copies, so no lock outlasts a call.
 */
#include "state/feedback_state.hpp"

#include "state/settings_store.hpp"

namespace brisel::state {

Settings AppFeedbackState::read_settings() const { return state::read_settings(state_); }

std::uint8_t AppFeedbackState::hold_key_code() const { return state_.hold_key->load(); }

void AppFeedbackState::store_phase(OverlayPhase phase) { state_.phase.replace(phase); }

OverlayPhase AppFeedbackState::current_phase() const { return state_.phase.copy(); }

}  // namespace brisel::state
