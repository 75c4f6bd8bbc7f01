#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "soniox/speech_stream.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {

bool has_program(const char* name);

// Runs a shell command line built only from fixed text and paths of the test's own folder,
// with its output discarded; true when it succeeded.
bool run_quietly(const std::string& command);

// A certificate authority and a server certificate for 127.0.0.1, made fresh for each test
// run; nothing secret is kept in the repository.
class TestCertificates {
 public:
  [[nodiscard]] std::string ca() const;
  [[nodiscard]] std::string chain() const;
  [[nodiscard]] std::string key() const;
  bool make();

 private:
  TempDir dir_;
};

// The test run's certificates, made on first use; throws when openssl cannot make them.
const TestCertificates& test_certificates();

// `text` spoken by espeak-ng as 16 kHz mono 16-bit little-endian PCM (converted by sox);
// none when that fails.
std::optional<soniox::AudioChunk> spoken_pcm(const std::string& text);

struct StreamRun {
  soniox::StreamOutcome outcome;
  int published = 0;  // transcript snapshots handed to the publisher
};

// Streams `audio` (sent in chunks of `chunk_bytes`, then the channel closes unless `keep_open`)
// through a client on a two-thread runtime.
StreamRun stream_audio(const soniox::SpeechClientOptions& options, soniox::StreamConfig config,
                       const soniox::AudioChunk& audio, std::size_t chunk_bytes = 3'840,
                       bool keep_open = false);

}  // namespace brisel::test
