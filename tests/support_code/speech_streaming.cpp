/*
 * Gives tests of the speech client what they need: throwaway TLS certificates, spoken audio, and a
 * run of the client over that audio. The certificates and the audio come from command-line tools
 * started through the shell; their exit status decides success and their files live in temporary
 * folders. stream_audio queues the audio on a channel, runs the client as a coroutine on a runtime
 * of its own and blocks until it ends.
 */
#include "support_code/speech_streaming.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>

#include "runtime/executor.hpp"
#include "support/files.hpp"

namespace brisel::test {

bool has_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string TestCertificates::ca() const { return (dir_.path() / "ca.pem").string(); }
std::string TestCertificates::chain() const { return (dir_.path() / "server.pem").string(); }
std::string TestCertificates::key() const { return (dir_.path() / "server.key").string(); }

bool TestCertificates::make() {
  const std::string d = dir_.path().string();
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before openssl reads it.
  std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n"
                                   "basicConstraints=CA:FALSE\n"
                                   "keyUsage=digitalSignature,keyEncipherment\n"
                                   "extendedKeyUsage=serverAuth\n";
  // The order matters: the last command signs the server's request with the authority's key made
  // by the first, and && stops at the first failure.
  return run_quietly(
             "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=brisel-test-ca "
             "-keyout '" +
             d + "/ca.key' -out '" + d + "/ca.pem'") &&
         run_quietly("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout '" + d +
                     "/server.key' -out '" + d + "/server.csr'") &&
         run_quietly("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d +
                     "/ca.pem' -CAkey '" + d + "/ca.key' -CAcreateserial -days 2 -extfile '" + d +
                     "/ext.cnf' -out '" + d + "/server.pem'");
}

const TestCertificates& test_certificates() {
  static TestCertificates made;
  // Runs once per process; a failure is remembered, so later calls throw again without another
  // try.
  static const bool ok = made.make();
  if (!ok) throw std::runtime_error("openssl could not make the test certificates");
  return made;
}

std::optional<soniox::AudioChunk> spoken_pcm(const std::string& text) {
  const TempDir dir;
  const std::string wav = (dir.path() / "speech.wav").string();
  const std::string raw = (dir.path() / "speech.raw").string();
  if (!run_quietly("espeak-ng -w '" + wav + "' '" + text + "'") ||
      !run_quietly("sox '" + wav + "' -r 16000 -c 1 -b 16 -e signed-integer -L '" + raw + "'")) {
    return std::nullopt;
  }
  const auto pcm = support::read_file(raw);
  if (!pcm) return std::nullopt;
  return soniox::AudioChunk(pcm->begin(), pcm->end());
}

StreamRun stream_audio(const soniox::SpeechClientOptions& options, soniox::StreamConfig config,
                       const soniox::AudioChunk& audio, std::size_t chunk_bytes, bool keep_open) {
  runtime::Runtime runtime(2, 1);
  auto [tx, rx] = runtime::make_channel<soniox::AudioChunk>();
  // With 3,840-byte chunks, 10,000 bytes go out as 3,840, 3,840 and 2,320. A chunk_bytes of 0
  // would never advance.
  for (std::size_t at = 0; at < audio.size(); at += chunk_bytes) {
    const auto end = std::min(audio.size(), at + chunk_bytes);
    tx.send(soniox::AudioChunk(audio.begin() + static_cast<std::ptrdiff_t>(at),
                               audio.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  // Dropping the sender closes the channel; with keep_open it lives until this function returns,
  // so the client must end for another reason.
  std::optional<runtime::Sender<soniox::AudioChunk>> capture(std::move(tx));
  if (!keep_open) capture.reset();
  // Atomic and shared, because the publisher moves into the coroutine and counts on the runtime's
  // threads.
  auto published = std::make_shared<std::atomic<int>>(0);
  soniox::TranscriptPublisher publisher = [published](const soniox::TranscriptSnapshot&) {
    ++*published;
  };
  const soniox::SpeechStreamClient client(options);
  auto done = runtime::asio::co_spawn(
      runtime.executor(), client.run(std::move(config), std::move(rx), std::move(publisher)),
      runtime::asio::use_future);
  // Blocks until the client ends, and rethrows an exception that left the coroutine.
  auto outcome = done.get();
  return {std::move(outcome), published->load()};
}

}  // namespace brisel::test
