#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/capture_cells.hpp"
#include "audio/sample_processor.hpp"
#include "audio_host/audio_host.hpp"
#include "runtime/channel.hpp"

namespace brisel::audio {

// 16-bit signed little-endian mono PCM at the capture's rate.
using AudioChunk = std::vector<std::uint8_t>;
using AudioSender = runtime::Sender<AudioChunk>;

// The input callback of one stream: converts each device buffer, measures its level, keeps the
// PCM for the recording and sends it as one chunk on the recording's audio channel. It never
// waits on the receiver; a closed channel drops the chunk. With debug lines on, the first chunk
// is logged with its monotonic time in microseconds, for timing the start from outside.
class CaptureCallback {
 public:
  CaptureCallback(SampleProcessor processor, std::shared_ptr<CaptureCells> cells,
                  AudioSender sender);

  void operator()(const audio_host::SampleBuffer& buffer);

 private:
  void send_chunk();
  void mark_lost(const char* reason);

  SampleProcessor processor_;
  std::shared_ptr<CaptureCells> cells_;
  AudioSender sender_;
  AudioChunk chunk_;
  bool first_sent_ = false;
};

// The stream's error handler: logs the error and marks the device as lost.
audio_host::ErrorCallback device_lost_handler(std::shared_ptr<CaptureCells> cells);

}  // namespace brisel::audio
