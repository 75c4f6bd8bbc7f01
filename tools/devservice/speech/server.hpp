#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/session_pool.hpp"

namespace brisel::devservice::speech {

struct TlsFiles {
  std::string certificate_chain;  // PEM
  std::string private_key;        // PEM
};

struct ServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string api_key = "dev-speech-key";
  std::optional<TlsFiles> tls;  // wss:// when set, else ws://
  Scripts scripts;
};

// A listener of its own for the speech endpoint on 127.0.0.1: one thread accepts and hands each
// connection to a session pool. The development service uses it for wss://; tests use it to
// run the speech side in-process and read what it saw.
class SpeechServer {
 public:
  // With a pool of its own made from the options.
  static std::expected<std::unique_ptr<SpeechServer>, std::string> start(ServerOptions options);
  // Serving through a pool that others share.
  static std::expected<std::unique_ptr<SpeechServer>, std::string> start(
      std::uint16_t port, const std::optional<TlsFiles>& tls, std::shared_ptr<SessionPool> pool);
  ~SpeechServer();
  SpeechServer(const SpeechServer&) = delete;
  SpeechServer& operator=(const SpeechServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

  // The records of the first `count` sessions once they have ended, or fewer on timeout.
  std::vector<SessionRecord> wait_for_sessions(std::size_t count,
                                               std::chrono::milliseconds timeout);

  // Stops accepting, then stops the pool.
  void stop();

 private:
  explicit SpeechServer(std::shared_ptr<SessionPool> pool);
  void accept_loop();

  std::shared_ptr<SessionPool> pool_;
  runtime::asio::io_context context_;
  std::optional<runtime::asio::ssl::context> tls_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::jthread acceptor_thread_;
};

}  // namespace brisel::devservice::speech
