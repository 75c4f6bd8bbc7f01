#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/capture_callback.hpp"
#include "runtime/asio.hpp"

namespace brisel::replay {

// A stored recording goes out three times faster than it was spoken: 120 ms of audio every
// 40 ms.
inline constexpr std::chrono::milliseconds replay_tick{40};

// Bytes of 120 ms of 16-bit mono audio at `sample_rate`, even and at least 2.
std::size_t replay_chunk_size(std::uint32_t sample_rate);

// Seconds of 16-bit mono audio in `pcm_bytes` bytes (a rate of 0 counts as 1).
double recording_seconds(std::size_t pcm_bytes, std::uint32_t sample_rate);

// Sends the samples in chunks of `chunk_size` bytes, the first at once and one more each tick;
// ticks that were missed are made up without waiting. Ends early when the stream is gone, and
// closes the channel by dropping the sender once everything is sent.
runtime::Task<void> replay_recording_task(std::string pcm, audio::AudioSender sender,
                                          std::size_t chunk_size,
                                          std::chrono::milliseconds tick = replay_tick);

}  // namespace brisel::replay
