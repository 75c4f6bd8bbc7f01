/*
 * Looks a phase's name up by its enum value, so `phase_names` must keep the enum's order; at()
 * throws beyond it.
 */
#include "state/overlay_phase.hpp"

#include <array>
#include <cstddef>

namespace brisel::state {
namespace {

constexpr std::array<std::string_view, 5> phase_names = {"idle", "listening", "processing", "error",
                                                         "notice"};

}  // namespace

std::string_view overlay_phase_name(OverlayPhase phase) {
  return phase_names.at(static_cast<std::size_t>(phase));
}

}  // namespace brisel::state
