#pragma once

#include <utility>  // before Asio and Beast

#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "router.hpp"
#include "service_state.hpp"

namespace brisel::devservice {

// Serves the router's routes on 127.0.0.1, one coroutine per connection, on the given context.
// Requests to routes other than the control routes are logged and may be replaced by a fault.
class HttpServer {
 public:
  HttpServer(asio::io_context& context, Router& router, ServiceState& state);

  // Binds 127.0.0.1:port (0 picks a free one) and starts accepting; returns the bound port.
  std::uint16_t listen(std::uint16_t port);

  // Serves the same routes over https on a free port of 127.0.0.1 with this certificate (no
  // WebSocket upgrades there); returns the port. Throws when the files cannot be used.
  std::uint16_t listen_tls(const CertificateFiles& certificate);

  // Closes the listener, so that connections are refused, and opens it again after `duration`.
  void refuse_for(std::chrono::milliseconds duration);

 private:
  asio::awaitable<void> accept_loop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
  asio::awaitable<void> tls_accept_loop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                        std::shared_ptr<asio::ssl::context> tls);
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);
  asio::awaitable<void> serve_tls(asio::ip::tcp::socket socket,
                                  std::shared_ptr<asio::ssl::context> tls);
  // Sends a route's reply as its faults say; false when the connection is done with.
  template <class Stream>
  asio::awaitable<bool> deliver(Stream& stream, Reply reply, bool keep_alive);
  // `local_port` is the port the request came in on, the only one a control request may name.
  Reply dispatch(const Request& request, std::uint16_t local_port);

  asio::io_context& context_;
  Router& router_;
  ServiceState& state_;
  std::uint16_t port_ = 0;
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
  asio::steady_timer reopen_timer_;
};

}  // namespace brisel::devservice
