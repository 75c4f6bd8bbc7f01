/*
 * Plays one sound file and blocks until it has been played, or gives up silently when a step fails
 * or times out. The file is decoded and scaled before the server is contacted; then a stream is
 * connected, fed and drained under the connection's lock. The stream's callbacks do nothing but
 * signal the connection, which wakes the waits in the playing thread so that they test their
 * conditions again.
 */
#include "audio_host/pulse/pulse_sound_player.hpp"

#include <algorithm>
#include <array>

#include "audio_host/pulse/ogg_vorbis.hpp"

namespace brisel::audio_host::pulse {
namespace {

// Vorbis orders its channels its own way (1 to 8 channels).
pa_channel_map vorbis_channel_map(std::uint8_t channels) {
  using P = pa_channel_position_t;
  // Row n - 1 holds the order for n channels; the unused places of shorter rows are never copied.
  // The order must match the interleaved samples: in a three-channel file the second sample of
  // each frame belongs to the centre.
  static const std::array<std::array<P, 8>, 8> orders = {{
      {PA_CHANNEL_POSITION_MONO},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_FRONT_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
       PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
       PA_CHANNEL_POSITION_REAR_RIGHT},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
       PA_CHANNEL_POSITION_REAR_RIGHT, PA_CHANNEL_POSITION_LFE},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_SIDE_LEFT,
       PA_CHANNEL_POSITION_SIDE_RIGHT, PA_CHANNEL_POSITION_REAR_CENTER, PA_CHANNEL_POSITION_LFE},
      {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER,
       PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_SIDE_LEFT,
       PA_CHANNEL_POSITION_SIDE_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
       PA_CHANNEL_POSITION_REAR_RIGHT, PA_CHANNEL_POSITION_LFE},
  }};
  pa_channel_map map;
  pa_channel_map_init(&map);
  map.channels = channels;
  // channels must be 1 to 8, which decode_ogg_vorbis ensures; 0 would wrap around to a huge index
  // and at() would throw.
  std::copy_n(orders.at(channels - 1U).begin(), channels, map.map);
  return map;
}

// State changes, free buffer space and a finished drain each need a different callback signature,
// hence three functions with the same body.
void signal_connection(pa_stream* /*stream*/, void* connection) {
  static_cast<Connection*>(connection)->signal();
}

void signal_connection_on_write(pa_stream* /*stream*/, std::size_t /*bytes*/, void* connection) {
  static_cast<Connection*>(connection)->signal();
}

void signal_connection_on_success(pa_stream* /*stream*/, int /*success*/, void* connection) {
  static_cast<Connection*>(connection)->signal();
}

// A playback stream, disconnected and released with the connection's lock held.
class PlaybackStream {
 public:
  PlaybackStream(Connection& connection, const pa_sample_spec& spec, const pa_channel_map& map)
      : connection_(connection) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    stream_ = pa_stream_new_with_proplist(connection.context(), "Feedback sound", &spec, &map,
                                          properties);
    pa_proplist_free(properties);
    if (stream_ != nullptr) {
      // Set before the stream is connected, so that no state change goes unsignalled.
      pa_stream_set_state_callback(stream_, &signal_connection, &connection_);
      pa_stream_set_write_callback(stream_, &signal_connection_on_write, &connection_);
    }
  }
  ~PlaybackStream() {
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      // Only a stream that is being created or is ready needs disconnecting; one that failed or
      // was never connected is just released.
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        pa_stream_disconnect(stream_);
      }
      pa_stream_unref(stream_);
    }
  }
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  [[nodiscard]] pa_stream* get() const { return stream_; }

 private:
  Connection& connection_;
  pa_stream* stream_ = nullptr;
};

bool connect_and_wait(Connection& connection, const Connection::Lock& lock, pa_stream* stream,
                      const pa_sample_spec& spec) {
  // A short buffer starts the sound at once (the start sound must be over before the output is
  // muted) and lets the drain finish soon after the last sample; without it a sink may play
  // in blocks of seconds.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // At 48000 Hz in stereo, 40 ms is 1920 frames of 8 bytes, or 15360 bytes. The fields set to -1
  // leave the choice to the server.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                 nullptr) < 0) {
    return false;
  }
  return connection.wait_until(
             lock,
             [stream] {
               // A failed or terminated stream ends the wait as well, instead of holding it until
               // the timeout; the check after the wait then tells ready from failed.
               const auto state = pa_stream_get_state(stream);
               return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
             },
             Clock::now() + kRequestTimeout) &&
         pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Writes the samples as fast as the server takes them, then waits until they have been played.
void write_and_drain(Connection& connection, const Connection::Lock& lock, pa_stream* stream,
                     const DecodedSound& sound) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(sound.samples.data());
  const std::size_t total = sound.samples.size() * sizeof(float);
  // For 96000 samples in two channels at 48000 Hz this is 1000 * 96000 / 2 / 48000 = 1000 ms. The
  // deadline adds the request timeout to that, and all writes and the drain share it rather than
  // starting it anew.
  const auto duration = std::chrono::milliseconds(1000 * sound.samples.size() / sound.channels /
                                                  std::max<std::uint32_t>(sound.sample_rate, 1));
  const auto deadline = Clock::now() + duration + kRequestTimeout;
  std::size_t written = 0;
  while (written < total) {
    const bool writable = connection.wait_until(
        lock,
        [stream] {
          return pa_stream_get_state(stream) != PA_STREAM_READY ||
                 pa_stream_writable_size(stream) > 0;
        },
        deadline);
    if (!writable || pa_stream_get_state(stream) != PA_STREAM_READY) {
      return;
    }
    // The last piece may be smaller than the room offered. Given no free callback, pa_stream_write
    // copies the bytes.
    const std::size_t size = std::min(pa_stream_writable_size(stream), total - written);
    if (pa_stream_write(stream, bytes + written, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      return;
    }
    written += size;
  }
  // Disconnecting right after the last write would cut off what is still buffered. The result is
  // dropped because nothing is left to do when the drain fails.
  static_cast<void>(connection.finish(
      lock, pa_stream_drain(stream, &signal_connection_on_success, &connection), deadline));
}

}  // namespace

void PulseSoundPlayer::play_file(const std::filesystem::path& path, float volume) {
  auto sound = decode_ogg_vorbis(path);
  if (!sound || sound->samples.empty()) {
    return;
  }
  for (float& sample : sound->samples) {
    sample *= volume;
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sound->sample_rate, sound->channels};
  if (pa_sample_spec_valid(&spec) == 0) {
    return;
  }
  auto connection = client_.connection();
  if (!connection) {
    return;  // no sound server: silence
  }
  const Connection::Lock lock(**connection);
  // Declared after the lock, so the stream is destroyed while the lock is still held, as its
  // destructor requires.
  const PlaybackStream stream(**connection, spec, vorbis_channel_map(sound->channels));
  if (stream.get() == nullptr || !connect_and_wait(**connection, lock, stream.get(), spec)) {
    return;
  }
  write_and_drain(**connection, lock, stream.get(), *sound);
}

}  // namespace brisel::audio_host::pulse
