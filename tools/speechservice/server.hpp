#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "speechservice/session.hpp"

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

// The speech service on 127.0.0.1: one thread accepts, one thread serves each session.
// Stopping ends every open session and joins every thread.
class SpeechServer {
 public:
  static std::expected<std::unique_ptr<SpeechServer>, std::string> start(ServerOptions options);
  ~SpeechServer();
  SpeechServer(const SpeechServer&) = delete;
  SpeechServer& operator=(const SpeechServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

  // The records of the first `count` sessions once they have ended, or fewer on timeout.
  std::vector<SessionRecord> wait_for_sessions(std::size_t count,
                                               std::chrono::milliseconds timeout);

  void stop();

 private:
  explicit SpeechServer(ServerOptions options);
  void accept_loop();
  void serve(tcp::socket socket);

  ServerOptions options_;
  SessionSettings settings_;
  runtime::asio::io_context context_;
  std::optional<runtime::asio::ssl::context> tls_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;

  std::mutex mutex_;
  std::condition_variable ended_;
  bool stopping_ = false;
  std::set<int> open_sockets_;
  std::vector<SessionRecord> records_;
  std::vector<std::jthread> sessions_;
  std::jthread acceptor_thread_;
};

}  // namespace brisel::devservice::speech
