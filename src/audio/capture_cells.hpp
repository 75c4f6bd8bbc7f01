#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace brisel::audio {

// The recording stops growing here: 1,200 s of 16 kHz mono 16-bit audio.
inline constexpr std::size_t kRecordingCapBytes = 38'400'000;

// What a running capture shares with its input callback and with the level meter and the
// bookkeeping of a dictation. The atomics are read without a lock; the recording is read after
// the capture has stopped.
struct CaptureCells {
  std::atomic<std::uint64_t> samples{0};  // 16-bit samples sent on the audio channel
  std::atomic<std::uint32_t> level{0};    // bit pattern of the latest buffer's level, a float
  std::atomic<std::uint32_t> peak{0};     // bit pattern of the highest level so far
  std::atomic<bool> device_lost{false};   // set once the stream reports an error

  std::mutex recording_mutex;
  std::vector<std::uint8_t> recording;

  [[nodiscard]] float current_level() const { return std::bit_cast<float>(level.load()); }
  [[nodiscard]] float current_peak() const { return std::bit_cast<float>(peak.load()); }

  // Stores a level and raises the peak to it. Levels are never negative, so their bit patterns
  // order like the floats.
  void store_level(float value);

  // Appends a chunk unless it would take the recording past the cap (a later, shorter chunk may
  // still fit).
  void append_to_recording(const std::vector<std::uint8_t>& chunk);

  [[nodiscard]] std::vector<std::uint8_t> take_recording();
};

}  // namespace brisel::audio
