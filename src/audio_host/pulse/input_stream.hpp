#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_host/audio_host.hpp"
#include "audio_host/pulse/connection.hpp"
#include "audio_host/pulse/sources.hpp"

namespace brisel::audio_host::pulse {

// A record stream on one source. The server's stream runs on the connection's main loop
// thread, which calls the data callback for every fragment. A stream on a source chosen by
// name is pinned to it (the server may not move it) and reports DeviceNotAvailable when the
// server kills it because the source went away. Any stream reports it when the server itself
// goes away (it stopped or restarted).
class PulseInputStream final : public InputStream {
 public:
  static std::expected<std::unique_ptr<PulseInputStream>, BuildStreamError> start(
      std::shared_ptr<Connection> connection, const SourceFacts& source, bool follow_default,
      const StreamRequest& request, DataCallback on_data, ErrorCallback on_error);
  ~PulseInputStream() override;

 private:
  PulseInputStream(std::shared_ptr<Connection> connection, SampleFormat format, bool report_loss,
                   DataCallback on_data, ErrorCallback on_error);

  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  void deliver(const void* data, std::size_t bytes);

  std::shared_ptr<Connection> connection_;  // outlives the server stream
  pa_stream* stream_ = nullptr;
  SampleFormat format_;
  bool report_loss_;
  bool playing_ = false;  // guarded by the connection's lock
  DataCallback on_data_;
  std::mutex error_mutex_;  // taken inside the connection's lock, never the other way round
  ErrorCallback on_error_;
  // Samples are copied here so that they are aligned for their type whatever the server hands.
  std::vector<float> float_buffer_;
  std::vector<std::int16_t> int16_buffer_;
};

}  // namespace brisel::audio_host::pulse
