#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "soniox/speech_endpoint.hpp"
#include "soniox/speech_socket.hpp"

namespace brisel::soniox {

// The prepared WebSocket request of a speech stream.
struct SpeechRequest {
  SpeechEndpoint endpoint;
  std::string authorization;  // value of the "Authorization" header
};

struct ConnectOptions {
  // Name resolution, TCP, TLS and the upgrade must all be done within this time.
  std::chrono::milliseconds timeout{10'000};
  // A PEM file of certificate authorities trusted in addition to the system's store.
  std::optional<std::string> ca_file;
};

// Opens the socket: plain TCP for ws://, TLS with the peer's certificate and host name
// verified for wss://. Fails with "timed out" when the time limit passes, else with the
// description of the fault. Runs on the calling coroutine's executor, which must not let two
// of its handlers run at once (a strand or a one-thread context).
runtime::Task<std::expected<std::unique_ptr<SpeechSocket>, std::string>> connect_speech_socket(
    SpeechRequest request, ConnectOptions options);

}  // namespace brisel::soniox
