#include "replay/replay_audio.hpp"

#include <algorithm>

namespace brisel::replay {

std::size_t replay_chunk_size(std::uint32_t sample_rate) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(sample_rate) * 240 / 1000;
  return static_cast<std::size_t>(std::max<std::uint64_t>(bytes, 2) & ~std::uint64_t{1});
}

double recording_seconds(std::size_t pcm_bytes, std::uint32_t sample_rate) {
  return static_cast<double>(pcm_bytes) * 0.5 /
         static_cast<double>(std::max<std::uint32_t>(sample_rate, 1));
}

runtime::Task<void> replay_recording_task(std::string pcm, audio::AudioSender sender,
                                          std::size_t chunk_size, std::chrono::milliseconds tick) {
  // Each chunk is due at a fixed time from the start, so a late tick does not delay the rest.
  runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor);
  auto due = std::chrono::steady_clock::now();
  for (std::size_t offset = 0; offset < pcm.size(); offset += chunk_size) {
    timer.expires_at(due);
    co_await timer.async_wait(runtime::asio::use_awaitable);
    due += tick;
    const std::size_t size = std::min(chunk_size, pcm.size() - offset);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(pcm.data() + offset);
    if (!sender.send(audio::AudioChunk(begin, begin + size))) {
      co_return;
    }
  }
  // The sender goes with the task's frame, which closes the channel.
}

}  // namespace brisel::replay
