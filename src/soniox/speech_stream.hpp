#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "soniox/speech_session.hpp"

namespace brisel::soniox {

struct SpeechClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // How long the service may take to finish after the end of audio.
  std::chrono::milliseconds finish_timeout{6'000};
  // A PEM file of certificate authorities trusted besides the system's store (tests only).
  std::optional<std::string> ca_file;
};

// The client of the speech service's real-time WebSocket.
class SpeechStreamClient {
 public:
  explicit SpeechStreamClient(SpeechClientOptions options = {});

  // One speech stream: opens the socket of the configuration, streams the audio until the
  // channel closes and returns the final transcript. The caller may cancel it at any
  // suspension point (for example by racing it with `||`); the socket goes with it.
  runtime::Task<StreamOutcome> run(StreamConfig config, AudioReceiver audio,
                                   TranscriptPublisher publisher) const;

 private:
  SpeechClientOptions options_;
};

// A stream with the standard limits: 10 s to connect, 6 s to finish.
runtime::Task<StreamOutcome> run_speech_stream(StreamConfig config, AudioReceiver audio,
                                               TranscriptPublisher publisher);

}  // namespace brisel::soniox
