/*
 * Updates the shared level and peak without a lock, and guards the recording's bytes with a mutex.
 */
#include "audio/capture_cells.hpp"

namespace brisel::audio {

void CaptureCells::store_level(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  level.store(bits);
  std::uint32_t current = peak.load();
  // A failed exchange reloads `current`, so the loop ends once the peak is at least `bits`,
  // whoever stored it.
  while (bits > current && !peak.compare_exchange_weak(current, bits)) {
  }
}

void CaptureCells::append_to_recording(const std::vector<std::uint8_t>& chunk) {
  const std::lock_guard guard(recording_mutex);
  if (recording.size() + chunk.size() <= kRecordingCapBytes) {
    recording.insert(recording.end(), chunk.begin(), chunk.end());
  }
}

std::vector<std::uint8_t> CaptureCells::take_recording() {
  const std::lock_guard guard(recording_mutex);
  return std::exchange(recording, {});
}

}  // namespace brisel::audio
