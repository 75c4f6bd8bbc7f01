#pragma once

#include <cstdint>
#include <string_view>

namespace brisel::state {

// What the overlay shows: nothing, a recording, a wait for text, a failure or a message.
// The last one set is kept in the application state for the snapshot and the idle checks.
enum class OverlayPhase : std::uint8_t { idle, listening, processing, error, notice };

// The name the pages read: "idle", "listening", "processing", "error" or "notice".
std::string_view overlay_phase_name(OverlayPhase phase);

}  // namespace brisel::state
