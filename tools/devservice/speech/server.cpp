/*
 * Opens a loopback listener, optionally with a TLS context, and runs one thread that accepts
 * connections and passes them to a session pool. The listener is complete before that thread
 * starts. Stopping goes the other way: the accept thread is joined first, then the pool is
 * stopped.
 */
#include "speech/server.hpp"

#include <sys/socket.h>

namespace brisel::devservice::speech {
namespace {

namespace asio = runtime::asio;
namespace ssl = asio::ssl;
using boost::system::error_code;

}  // namespace

SpeechServer::SpeechServer(std::shared_ptr<SessionPool> pool)
    : pool_(std::move(pool)), acceptor_(context_) {}

std::expected<std::unique_ptr<SpeechServer>, std::string> SpeechServer::start(
    ServerOptions options) {
  auto pool = std::make_shared<SessionPool>(std::move(options.api_key), std::move(options.scripts));
  return start(options.port, options.tls, std::move(pool));
}

std::expected<std::unique_ptr<SpeechServer>, std::string> SpeechServer::start(
    std::uint16_t port, const std::optional<TlsFiles>& tls, std::shared_ptr<SessionPool> pool) {
  std::unique_ptr<SpeechServer> server(new SpeechServer(std::move(pool)));
  error_code ec;
  if (tls) {
    auto& context = server->tls_.emplace(ssl::context::tls_server);
    context.use_certificate_chain_file(tls->certificate_chain, ec);
    if (!ec) context.use_private_key_file(tls->private_key, ssl::context::pem, ec);
    if (ec) return std::unexpected("cannot load the certificate: " + ec.message());
  }
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  server->acceptor_.open(endpoint.protocol(), ec);
  // Must precede the bind: it lets a restarted service take a port whose old connections still
  // linger in TIME_WAIT.
  if (!ec) server->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) server->acceptor_.bind(endpoint, ec);
  if (!ec) server->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1: " + ec.message());
  // With port 0 the system picks the port, so the real number is read back from the socket.
  server->port_ = server->acceptor_.local_endpoint().port();
  // Started last, because the loop uses the acceptor and the TLS context without a lock. The raw
  // pointer holds because the destructor joins this thread.
  server->acceptor_thread_ = std::jthread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

SpeechServer::~SpeechServer() { stop(); }

void SpeechServer::accept_loop() {
  for (;;) {
    error_code ec;
    tcp::socket socket(context_);
    acceptor_.accept(socket, ec);
    // Tested before the error, since a stop makes the accept fail too and must end the loop rather
    // than retry.
    if (stopping_) return;
    if (ec) continue;
    // Sessions borrow the TLS context by pointer, so it must outlive them; stop() ends them before
    // the members are destroyed.
    pool_->serve(std::move(socket), tls_ ? &*tls_ : nullptr);
  }
}

std::vector<SessionRecord> SpeechServer::wait_for_sessions(std::size_t count,
                                                           std::chrono::milliseconds timeout) {
  return pool_->wait_for_sessions(count, timeout);
}

void SpeechServer::stop() {
  if (acceptor_thread_.joinable()) {
    // Set before the shutdown, so that the woken loop sees it.
    stopping_ = true;
    // Shutting the listening descriptor down wakes the blocked accept.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    acceptor_thread_.join();
  }
  pool_->stop();
}

}  // namespace brisel::devservice::speech
