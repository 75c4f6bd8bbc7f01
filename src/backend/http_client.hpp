#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "runtime/asio.hpp"

namespace brisel::backend {

enum class HttpMethod { get, post };

// One request to the service API as the caller prepares it.
struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::optional<std::string> bearer_token;
  std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
  // Replaces the client's total limit; a limit of 0 or less times out without sending.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct TransferFailure {
  enum class Kind { network, timeout, cancelled };
  Kind kind = Kind::network;
  std::string description;  // the client's wording, without the request URL
};

// A status arrived. When the body could not be read whole, `body_failure` says why.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  std::optional<TransferFailure> body_failure;
};

// Failures before any status arrived are the error side.
using HttpResult = std::expected<HttpResponse, TransferFailure>;

struct HttpClientSettings {
  std::string user_agent;
  std::string api_key;  // sent as "x-api-key" on every request
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds total_timeout{15000};
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  // Certificate authorities to trust in place of the system's (a PEM file). Only tests set it,
  // for a service on loopback with a certificate made for the test; the program never does.
  std::optional<std::string> ca_file;
};

// An HTTP client over libcurl. Transfers run on one thread of the client's own ("brisel-http")
// through a curl multi handle, so no runtime worker ever waits on the network and any number of
// requests share one connection pool. A request is an Asio operation: cancelling it (dropping
// it from `||`, a cancellation signal) aborts the transfer at once. The executors of waiting
// operations must outlive the client.
class HttpClient {
 public:
  static std::expected<std::unique_ptr<HttpClient>, std::string> create(
      HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request; completes on the awaiting task's executor.
  runtime::Task<HttpResult> send(HttpRequest request);

  // Ends every transfer now, queued or running: each completes as cancelled, posted to its
  // executor, before this returns. At exit, once the runtime has stopped, this lets the
  // runtime be destroyed without a transfer posting to it afterwards. Requests sent later run
  // as usual.
  void cancel_all();

  class Engine;
  explicit HttpClient(std::unique_ptr<Engine> engine);

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace brisel::backend
