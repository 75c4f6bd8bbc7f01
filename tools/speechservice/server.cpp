/*
 * Accepts loopback connections on one thread and runs each session on a thread of its own, with or
 * without TLS. start() finishes the TLS and listening setup before it launches the accept loop, so
 * the threads read that setup without a lock. The mutex guards the stop flag, open descriptors,
 * session threads and records, which the loop, the sessions, waiters and stop() share.
 */
#include "speechservice/server.hpp"

#include <sys/socket.h>

#include "support/log.hpp"

namespace brisel::devservice::speech {
namespace {

namespace asio = runtime::asio;
namespace ssl = asio::ssl;
using boost::system::error_code;

}  // namespace

SpeechServer::SpeechServer(ServerOptions options)
    : options_(std::move(options)), acceptor_(context_) {
  settings_.api_key = options_.api_key;
  // Points into this object's own options_, so the server must stay at one address; start() keeps
  // it on the heap.
  settings_.scripts = &options_.scripts;
}

std::expected<std::unique_ptr<SpeechServer>, std::string> SpeechServer::start(
    ServerOptions options) {
  std::unique_ptr<SpeechServer> server(new SpeechServer(std::move(options)));
  error_code ec;
  if (server->options_.tls) {
    auto& tls = server->tls_.emplace(ssl::context::tls_server);
    tls.use_certificate_chain_file(server->options_.tls->certificate_chain, ec);
    if (!ec) tls.use_private_key_file(server->options_.tls->private_key, ssl::context::pem, ec);
    if (ec) return std::unexpected("cannot load the certificate: " + ec.message());
  }
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), server->options_.port);
  server->acceptor_.open(endpoint.protocol(), ec);
  if (!ec) server->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) server->acceptor_.bind(endpoint, ec);
  if (!ec) server->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1: " + ec.message());
  // Read back after binding, since a requested port 0 becomes whatever port the system picked.
  server->port_ = server->acceptor_.local_endpoint().port();
  server->acceptor_thread_ = std::jthread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

SpeechServer::~SpeechServer() { stop(); }

void SpeechServer::accept_loop() {
  for (;;) {
    error_code ec;
    tcp::socket socket(context_);
    acceptor_.accept(socket, ec);
    std::lock_guard lock(mutex_);
    // Tested under the lock, so a new socket is either registered before stop() shuts the open
    // ones down or dropped here.
    if (stopping_) return;
    if (ec) continue;
    open_sockets_.insert(socket.native_handle());
    sessions_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
  }
}

void SpeechServer::serve(tcp::socket socket) {
  SessionRecord record;
  if (tls_) {
    ssl::stream<tcp::socket&> stream(socket, *tls_);
    record = serve_speech_session(stream, settings_);
  } else {
    record = serve_speech_session(socket, settings_);
  }
  std::lock_guard lock(mutex_);
  // Erased before the close under one lock, so stop() cannot shut down a reused descriptor number.
  open_sockets_.erase(socket.native_handle());
  error_code ignored;
  socket.close(ignored);
  records_.push_back(std::move(record));
  ended_.notify_all();
}

std::vector<SessionRecord> SpeechServer::wait_for_sessions(std::size_t count,
                                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // With count 2 and one ended session, this waits out the timeout and returns one record.
  ended_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
  return records_;
}

void SpeechServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shutting the descriptors down wakes every blocked accept and read.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    for (const int descriptor : open_sockets_) {
      ::shutdown(descriptor, SHUT_RDWR);
    }
  }
  // Joined first, so no session can be added after the move below.
  if (acceptor_thread_.joinable()) acceptor_thread_.join();
  std::vector<std::jthread> sessions;
  {
    std::lock_guard lock(mutex_);
    sessions = std::move(sessions_);
  }
  // Joined without the lock, because serve() needs it to finish.
  sessions.clear();  // joins
}

}  // namespace brisel::devservice::speech
