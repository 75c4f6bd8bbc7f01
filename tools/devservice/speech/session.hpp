#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <utility>  // before Asio, see runtime/asio.hpp

#include <boost/asio/ssl.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

#include "runtime/asio.hpp"
#include "speech/script.hpp"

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

// What a dictation grant allows the stream that uses its key.
struct GrantTerms {
  std::string model;
  std::uint32_t max_sample_rate = 16'000;
};

// The grant whose speech key this is; none for a key no grant carried.
using GrantLookup = std::function<std::optional<GrantTerms>(std::string_view key)>;

struct SessionSettings {
  // The one key accepted, unless `grant_of` is set: then only the keys of grants are, and the
  // configuration must ask for what the grant allows.
  std::string api_key;
  std::shared_ptr<const Scripts> scripts;  // the named scripts as they were when it started
  GrantLookup grant_of;
  // Sessions of no script, word list or fault answer the audio recognised as free English
  // speech; else they answer only "finished".
  bool free_speech = false;
};

using tcp = runtime::asio::ip::tcp;
using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Serves one accepted connection on the calling thread until it ends: the upgrade with the
// bearer key check, the configuration check, the audio, and the answers of the session's plan.
// `upgrade` is the upgrade request when the caller has already read it from the socket.
SessionRecord serve_speech_session(tcp::socket& socket, const SessionSettings& settings,
                                   std::optional<UpgradeRequest> upgrade = std::nullopt);
SessionRecord serve_speech_session(runtime::asio::ssl::stream<tcp::socket&>& stream,
                                   const SessionSettings& settings);

}  // namespace brisel::devservice::speech
