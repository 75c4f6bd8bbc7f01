#pragma once

#include <chrono>
#include <expected>

#include "runtime/asio.hpp"
#include "soniox/speech_error.hpp"
#include "soniox/speech_socket.hpp"
#include "soniox/stream_config.hpp"
#include "soniox/transcript.hpp"
#include "soniox/transcript_payload.hpp"

namespace brisel::soniox {

// What a speech stream hands back: the transcript, and whether the service itself confirmed
// the end with "finished".
struct StreamResult {
  TranscriptSnapshot snapshot;
  bool confirmed = false;
};

using StreamOutcome = std::expected<StreamResult, SpeechError>;

// Audio leaves in frames of at least this many bytes (60 ms of 16 kHz mono 16-bit audio).
inline constexpr std::size_t min_audio_frame_bytes = 1'920;

// Runs one stream on an open socket: sends the configuration, then the audio as it arrives
// and the end marker, while reading the responses into the transcript. Ends on "finished",
// on the end of the connection, on an error, or `finish_timeout` after the audio channel has
// closed, with the transcript so far (unconfirmed): that bounds the last frame and the end
// marker too, so a peer that stops reading cannot hold the stream. Must run on an executor that
// never runs two of its handlers at once; the caller may cancel it at any suspension point. The
// socket and the audio receiver must outlive the returned task.
runtime::Task<StreamOutcome> stream_over_socket(SpeechSocket& socket, StreamConfig config,
                                                AudioReceiver& audio, TranscriptPublisher publisher,
                                                std::chrono::milliseconds finish_timeout);

}  // namespace brisel::soniox
