/*
 * Records from a sound server source and hands the samples to a callback. Starting validates the
 * request, creates the server stream, connects it and blocks until it is ready or has failed. From
 * then on the loop thread drives everything: on_read drains the fragments and passes them to
 * deliver, while on_state watches for the loss of the stream. Callbacks and the stream's teardown
 * both run under the connection's lock, which keeps them apart.
 */
#include "audio_host/pulse/input_stream.hpp"

#include <cstring>

namespace brisel::audio_host::pulse {
namespace {

// Reads the context's last error, so it has to be called under the lock and before another request
// can replace that error.
BuildStreamError build_error(const Connection& connection) {
  switch (connection.last_error_code()) {
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
      return {BuildStreamError::Kind::DeviceNotAvailable, {}};
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
      return {BuildStreamError::Kind::StreamConfigNotSupported, {}};
    default:
      return {BuildStreamError::Kind::BackendSpecific, connection.last_error()};
  }
}

// Keeping the source's own map when the channel count matches avoids remixing between layouts.
// With a stereo source, a request for 2 channels takes its map, while a request for 1 gets a
// default map.
pa_channel_map channel_map_for(const SourceFacts& source, std::uint16_t channels) {
  if (source.map.channels == channels && pa_channel_map_valid(&source.map) != 0) {
    return source.map;
  }
  pa_channel_map map;
  pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
  return map;
}

}  // namespace

PulseInputStream::PulseInputStream(std::shared_ptr<Connection> connection, SampleFormat format,
                                   bool report_loss, DataCallback on_data, ErrorCallback on_error)
    : connection_(std::move(connection)),
      format_(format),
      report_loss_(report_loss),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {}

std::expected<std::unique_ptr<PulseInputStream>, BuildStreamError> PulseInputStream::start(
    std::shared_ptr<Connection> connection, const SourceFacts& source, bool follow_default,
    const StreamRequest& request, DataCallback on_data, ErrorCallback on_error) {
  if (request.format != SampleFormat::F32 && request.format != SampleFormat::I16) {
    return std::unexpected(BuildStreamError{BuildStreamError::Kind::StreamConfigNotSupported, {}});
  }
  pa_sample_spec spec{};
  spec.format = request.format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
  spec.rate = request.sample_rate;
  spec.channels = static_cast<std::uint8_t>(request.channels);
  // The count is compared before its narrowing to 8 bits can mislead: 258 channels would become 2
  // and pass as a valid spec. Zero channels or a zero rate fail the spec check.
  if (request.channels > PA_CHANNELS_MAX || pa_sample_spec_valid(&spec) == 0) {
    return std::unexpected(BuildStreamError{BuildStreamError::Kind::StreamConfigNotSupported, {}});
  }
  const pa_channel_map map = channel_map_for(source, request.channels);

  std::unique_ptr<PulseInputStream> self(new PulseInputStream(
      connection, request.format, !follow_default, std::move(on_data), std::move(on_error)));
  // Declared after self, so on an error return the lock is released before the stream's destructor
  // takes it again.
  const Connection::Lock lock(*connection);
  self->stream_ = pa_stream_new(connection->context(), "Dictation", &spec, &map);
  if (self->stream_ == nullptr) {
    return std::unexpected(build_error(*connection));
  }
  // Both callbacks are in place before connecting, so no state change or fragment is missed. Data
  // may therefore reach on_data before this function has returned.
  pa_stream_set_state_callback(self->stream_, &PulseInputStream::on_state, self.get());
  pa_stream_set_read_callback(self->stream_, &PulseInputStream::on_read, self.get());

  // Small fragments keep the chunks near 10 ms; the server's default would be seconds.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // At 48000 Hz, 10 ms are 480 frames; mono float samples of 4 bytes make that 1920 bytes.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  const char* device = nullptr;  // nullptr: the server's default, following its changes
  if (!follow_default) {
    flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    device = source.name.c_str();
  }
  if (pa_stream_connect_record(self->stream_, device, &attr, flags) < 0) {
    return std::unexpected(build_error(*connection));
  }
  pa_stream* stream = self->stream_;
  // The condition also holds for a failed stream, which ends the wait at once instead of at the
  // deadline. The state is therefore checked again below.
  const bool ready = connection->wait_until(
      lock,
      [stream] {
        const auto state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      Clock::now() + kRequestTimeout);
  if (!ready) {
    // The wait ended with the stream undecided: a healthy context means a timeout, otherwise the
    // connection broke and its error tells why.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(connection->context()))) {
      return std::unexpected(BuildStreamError{BuildStreamError::Kind::BackendSpecific,
                                              "timeout waiting for the stream to start"});
    }
    return std::unexpected(build_error(*connection));
  }
  if (pa_stream_get_state(stream) != PA_STREAM_READY) {
    return std::unexpected(build_error(*connection));
  }
  // Until this point a failure is returned to the caller; from here on it goes to on_error. The
  // lock is still held, so no state change can slip in between the check and this line.
  self->playing_ = true;
  return self;
}

// Taking the lock waits for a running callback to finish, and clearing the callbacks keeps further
// ones from starting. It must not run on the loop thread, where libpulse forbids taking the lock.
// The reference to the connection is dropped after the body, when the lock is free again.
PulseInputStream::~PulseInputStream() {
  const Connection::Lock lock(*connection_);
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
      pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
}

void PulseInputStream::on_state(pa_stream* stream, void* self_pointer) {
  auto* self = static_cast<PulseInputStream*>(self_pointer);
  // Wakes start, which waits for the stream to become ready or fail.
  self->connection_->signal();
  if (!self->playing_ || pa_stream_get_state(stream) != PA_STREAM_FAILED) {
    return;
  }
  // The server killed the stream: its source is gone, or the server itself is. A stream on the
  // default source outlives the loss of that source (the server moves it), but not the loss
  // of the server: that ends the recording for good, as a lost device does.
  self->playing_ = false;
  const bool server_gone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream)));
  if (!self->report_loss_ && !server_gone) {
    return;
  }
  const std::lock_guard guard(self->error_mutex_);
  if (self->on_error_) {
    self->on_error_(StreamError{StreamError::Kind::DeviceNotAvailable, {}});
  }
}

void PulseInputStream::on_read(pa_stream* stream, std::size_t /*bytes*/, void* self_pointer) {
  auto* self = static_cast<PulseInputStream*>(self_pointer);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes mean that the buffer is empty; there is no fragment to drop then.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
      return;
    }
    if (data != nullptr) {  // nullptr with bytes is a hole in the stream: nothing to deliver
      self->deliver(data, bytes);
    }
    // Needed for holes as well: without it the next peek would return the same fragment again.
    pa_stream_drop(stream);
  }
}

// Runs on the loop thread with the lock held, so a slow on_data holds up the whole connection. The
// span points into a member buffer that the next fragment overwrites; a receiver that needs the
// samples longer has to copy them.
void PulseInputStream::deliver(const void* data, std::size_t bytes) {
  if (bytes == 0) {
    return;
  }
  if (format_ == SampleFormat::F32) {
    // Counts whole samples: 1920 bytes give 480 floats, and the buffer's capacity is reused
    // between fragments.
    float_buffer_.resize(bytes / sizeof(float));
    std::memcpy(float_buffer_.data(), data, float_buffer_.size() * sizeof(float));
    on_data_(SampleBuffer{std::span<const float>(float_buffer_)});
  } else {
    int16_buffer_.resize(bytes / sizeof(std::int16_t));
    std::memcpy(int16_buffer_.data(), data, int16_buffer_.size() * sizeof(std::int16_t));
    on_data_(SampleBuffer{std::span<const std::int16_t>(int16_buffer_)});
  }
}

}  // namespace brisel::audio_host::pulse
