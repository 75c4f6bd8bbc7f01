#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <utility>  // before Asio, see runtime/asio.hpp

#include <boost/asio/ssl.hpp>

#include "runtime/asio.hpp"
#include "speechservice/script.hpp"

namespace brisel::devservice::speech {

// What the service saw of one session, for tests and the log.
struct SessionRecord {
  std::string target;
  std::string authorization;
  std::string configuration;              // the first frame as sent
  std::vector<std::size_t> audio_frames;  // sizes of the binary frames, in order
  std::size_t audio_bytes = 0;
  bool end_marker = false;
  std::string outcome;  // how the session ended
};

struct SessionSettings {
  std::string api_key;
  const Scripts* scripts = nullptr;
};

using tcp = runtime::asio::ip::tcp;

// Serves one accepted connection on the calling thread until it ends: the upgrade with the
// bearer key check, the configuration check, the audio, and the answers of the session's plan.
SessionRecord serve_speech_session(tcp::socket& socket, const SessionSettings& settings);
SessionRecord serve_speech_session(runtime::asio::ssl::stream<tcp::socket&>& stream,
                                   const SessionSettings& settings);

}  // namespace brisel::devservice::speech
