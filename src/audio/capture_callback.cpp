#include "audio/capture_callback.hpp"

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
  const auto level =
      std::visit([this](auto samples) { return processor_.process(samples, chunk_); }, buffer);
  if (level) {
    cells_->store_level(*level);
  }
  if (!chunk_.empty()) {
    send_chunk();
  }
}

void CaptureCallback::send_chunk() {
  AudioChunk chunk = std::exchange(chunk_, {});
  cells_->samples.fetch_add(chunk.size() / 2);
  cells_->append_to_recording(chunk);
  static_cast<void>(sender_.send(std::move(chunk)));
}

audio_host::ErrorCallback device_lost_handler(std::shared_ptr<CaptureCells> cells) {
  return [cells = std::move(cells)](const audio_host::StreamError& error) {
    support::log_line("audio stream error: " + audio_host::format_stream_error(error));
    cells->device_lost.store(true);
  };
}

}  // namespace brisel::audio
