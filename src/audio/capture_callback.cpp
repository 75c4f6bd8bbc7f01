/*
 * Turns each device buffer into a PCM chunk, which goes first into the shared recording and then
 * onto the audio channel. Failures, whether thrown here or reported by the stream, end up in the
 * shared device_lost flag.
 */
#include "audio/capture_callback.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "support/log.hpp"

namespace brisel::audio {
namespace {

constexpr std::size_t kChunkReserve = 4096;

}  // namespace

CaptureCallback::CaptureCallback(SampleProcessor processor, std::shared_ptr<CaptureCells> cells,
                                 AudioSender sender)
    : processor_(processor), cells_(std::move(cells)), sender_(std::move(sender)) {
  chunk_.reserve(kChunkReserve);
}

void CaptureCallback::operator()(const audio_host::SampleBuffer& buffer) {
  // This runs on the device layer's thread, through C frames: an exception must end only the
  // recording, which then counts its device as lost.
  try {
    const auto level =
        std::visit([this](auto samples) { return processor_.process(samples, chunk_); }, buffer);
    if (level) {
      cells_->store_level(*level);
    }
    if (!chunk_.empty()) {
      send_chunk();
    }
  } catch (const std::exception& error) {
    mark_lost(error.what());
  } catch (...) {
    mark_lost("unknown error");
  }
}

// The half-made chunk is dropped so that it cannot go out with a later buffer. The exchange lets
// only the call that first sets the flag log, so a fault that repeats with every buffer gives one
// line.
void CaptureCallback::mark_lost(const char* reason) {
  chunk_.clear();
  if (!cells_->device_lost.exchange(true)) {
    support::log_line(std::string("audio input failed: ") + reason);
  }
}

void CaptureCallback::send_chunk() {
  AudioChunk chunk = std::exchange(chunk_, {});
  // Two bytes make one sample, so a chunk of 4,096 bytes adds 2,048. Counting and recording come
  // before the send, which moves the bytes away.
  cells_->samples.fetch_add(chunk.size() / 2);
  cells_->append_to_recording(chunk);
  static_cast<void>(sender_.send(std::move(chunk)));
  if (!first_sent_) {
    first_sent_ = true;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    support::debug_line(
        "first audio chunk at monotonic " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + " us");
  }
}

audio_host::ErrorCallback device_lost_handler(std::shared_ptr<CaptureCells> cells) {
  return [cells = std::move(cells)](const audio_host::StreamError& error) {
    support::log_line("audio stream error: " + audio_host::format_stream_error(error));
    cells->device_lost.store(true);
  };
}

}  // namespace brisel::audio
