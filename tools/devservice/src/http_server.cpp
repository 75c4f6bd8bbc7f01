#include "http_server.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "control_routes.hpp"

namespace brisel::devservice {
namespace {

using asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::optional<std::string> header(const Request& request, std::string_view name) {
  const auto it = request.find(name);
  if (it == request.end()) {
    return std::nullopt;
  }
  return std::string(it->value());
}

LoggedRequest log_entry(const std::string& route, const Request& request) {
  return LoggedRequest{route,
                       std::string(request.method_string()),
                       std::string(request.target()),
                       header(request, "x-api-key"),
                       header(request, "Authorization"),
                       header(request, "Content-Type"),
                       header(request, "User-Agent"),
                       request.body()};
}

// The raw bytes of an answer that announces its whole body and carries only the first half.
std::string cut_answer(const Response& response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.result_int()) + " " +
                     std::string(response.reason()) + "\r\n";
  for (const auto& field : response) {
    // An existing length is left out because the true one is written below, and the header must
    // not appear twice. An 11-byte body announces 11 and sends 5.
    if (field.name() != http::field::content_length) {
      text += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
    }
  }
  text += "Content-Length: " + std::to_string(response.body().size()) + "\r\n\r\n";
  text += response.body().substr(0, response.body().size() / 2);
  return text;
}

// 0, which no Host names, when the connection is already gone.
std::uint16_t port_of(const tcp::socket& socket) {
  boost::system::error_code error;
  const auto endpoint = socket.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A loopback name with exactly the port the request came in on: "127.0.0.1:47801".
bool is_own_loopback_authority(std::string_view host, std::uint16_t port) {
  if (port == 0) return false;
  const std::string with_port = ":" + std::to_string(port);
  for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    // Equal length plus a matching start and end amounts to full equality, so "localhost:478010"
    // fails when the port is 47801.
    if (host.size() == name.size() + with_port.size() && host.starts_with(name) &&
        host.ends_with(with_port)) {
      return true;
    }
  }
  return false;
}

// The control routes change what the service answers: only local programs may use them, never a
// web page in the developer's browser. A page's request carries its Origin, and a cross-site form
// cannot send JSON; a foreign Origin and any other body type are refused. A page whose name was
// rebound to 127.0.0.1 sends no Origin with a GET, but its own name as the Host: only a loopback
// Host with the service's port is taken.
std::optional<Reply> refuse_foreign_control(const Request& request, std::uint16_t port) {
  const std::string host = lower_case(header(request, "Host").value_or(""));
  if (!is_own_loopback_authority(host, port)) {
    return json_reply(
        http::status::forbidden,
        R"({"error":"control requests must name this loopback service as the Host"})");
  }
  if (const auto origin = header(request, "Origin")) {
    const std::string from = lower_case(*origin);
    if (from != "http://" + host && from != "https://" + host) {
      return json_reply(http::status::forbidden,
                        R"({"error":"control requests from another origin are refused"})");
    }
  }
  if (request.method() == http::verb::post) {
    const std::string type = header(request, "Content-Type").value_or("");
    // Parameters after the first semicolon are dropped, so "application/json; charset=utf-8"
    // passes; without one, find gives npos and the whole text is kept.
    const std::string_view media = trimmed(std::string_view(type).substr(0, type.find(';')));
    if (lower_case(media) != "application/json") {
      return json_reply(http::status::unsupported_media_type,
                        R"({"error":"control requests must be application/json"})");
    }
  }
  return std::nullopt;
}

}  // namespace

HttpServer::HttpServer(asio::io_context& context, Router& router, ServiceState& state)
    : context_(context), router_(router), state_(state), reopen_timer_(context) {}

// With port 0 the system picks a free port; the real number is kept in port_ so refuse_for can
// open the same one again. Failures to open or bind are thrown by these overloads.
std::uint16_t HttpServer::listen(std::uint16_t port) {
  auto acceptor = std::make_shared<tcp::acceptor>(context_);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor->open(endpoint.protocol());
  // Set before bind, this lets the port be taken again while closed connections on it are still
  // winding down, as after refuse_for.
  acceptor->set_option(asio::socket_base::reuse_address(true));
  acceptor->bind(endpoint);
  acceptor->listen();
  port_ = acceptor->local_endpoint().port();
  acceptor_ = acceptor;
  asio::co_spawn(context_, accept_loop(acceptor), asio::detached);
  return port_;
}

// Takes a free port on each call and does not store the acceptor, so refuse_for does not close the
// TLS side.
std::uint16_t HttpServer::listen_tls(const CertificateFiles& certificate) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  tls->use_certificate_chain_file(certificate.chain);
  tls->use_private_key_file(certificate.private_key, asio::ssl::context::pem);
  auto acceptor = std::make_shared<tcp::acceptor>(context_);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor->open(endpoint.protocol());
  acceptor->bind(endpoint);
  acceptor->listen();
  const auto port = acceptor->local_endpoint().port();
  asio::co_spawn(context_, tls_accept_loop(std::move(acceptor), std::move(tls)), asio::detached);
  return port;
}

asio::awaitable<void> HttpServer::tls_accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                                  std::shared_ptr<asio::ssl::context> tls) {
  while (acceptor->is_open()) {
    auto [error, socket] = co_await acceptor->async_accept(use_tuple);
    if (error) {
      if (error == asio::error::operation_aborted) {
        co_return;
      }
      continue;
    }
    asio::co_spawn(context_, serve_tls(std::move(socket), tls), asio::detached);
  }
}

void HttpServer::refuse_for(std::chrono::milliseconds duration) {
  asio::post(context_, [this, duration] {
    if (acceptor_) {
      boost::system::error_code ignored;
      // Closing makes the pending accept finish with operation_aborted, which ends accept_loop;
      // the loop's own shared_ptr keeps the acceptor alive until then.
      acceptor_->close(ignored);
      acceptor_.reset();
    }
    // Setting a new expiry cancels a wait already running, whose handler then gets an error and
    // does nothing. A second call therefore restarts the refusal period: 1000 ms asked for at 0
    // and again at 400 reopens at 1400.
    reopen_timer_.expires_after(duration);
    reopen_timer_.async_wait([this](boost::system::error_code error) {
      if (!error && !acceptor_) {
        listen(port_);
      }
    });
  });
}

asio::awaitable<void> HttpServer::accept_loop(std::shared_ptr<tcp::acceptor> acceptor) {
  while (acceptor->is_open()) {
    auto [error, socket] = co_await acceptor->async_accept(use_tuple);
    if (error) {
      if (error == asio::error::operation_aborted || !acceptor->is_open()) {
        co_return;
      }
      continue;
    }
    asio::co_spawn(context_, serve(std::move(socket)), asio::detached);
  }
}

Reply HttpServer::dispatch(const Request& request, std::uint16_t local_port) {
  const std::string path = path_of(request.target());
  // Set by match when the path exists under another method, which separates 405 from 404.
  bool path_known = false;
  auto match = router_.match(request.method(), path, &path_known);
  if (!match) {
    return path_known
               ? json_reply(http::status::method_not_allowed, R"({"code":"method_not_allowed"})")
               : json_reply(http::status::not_found, R"({"code":"not_found"})");
  }
  // Handled before the log and the faults, so that a fault set for all routes cannot lock out the
  // action that clears it.
  if (*match->name == kControlRoute) {
    if (auto refused = refuse_foreign_control(request, local_port)) return std::move(*refused);
    return (*match->handler)(request, match->params);
  }
  std::optional<Fault> fault;
  {
    // The block ends the lock before the handler runs, as the handlers take the same mutex
    // themselves. The request is logged even if a fault answers it.
    std::lock_guard lock(state_.mutex);
    state_.requests.push_back(log_entry(*match->name, request));
    fault = state_.take_fault(*match->name);
  }
  if (!fault) {
    return (*match->handler)(request, match->params);
  }
  Reply reply;
  // A fault with a status replaces the endpoint, which then leaves the state untouched. Without
  // one the endpoint does its work first: a finish with reset still charges the credit although
  // the client gets no answer.
  if (fault->status) {
    reply.response = Response{static_cast<http::status>(*fault->status), 11};
    reply.response.set(http::field::content_type, fault->content_type);
    if (fault->location) reply.response.set(http::field::location, *fault->location);
    reply.response.body() = fault->body;
  } else {
    reply = (*match->handler)(request, match->params);
  }
  reply.delay = fault->delay;
  reply.cut_body = fault->cut_body;
  reply.reset = fault->reset;
  return reply;
}

asio::awaitable<void> HttpServer::serve(tcp::socket socket) {
  const std::uint16_t local_port = port_of(socket);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    // A body over 1 MiB is a read error, and the connection then ends without an HTTP answer.
    parser.body_limit(1024 * 1024);
    stream.expires_after(std::chrono::seconds(60));
    auto [read_error, bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
    if (read_error) {
      co_return;
    }
    Request request = parser.release();
    if (beast::websocket::is_upgrade(request)) {
      // An upgrade to a path with no upgrade handler falls through to dispatch and gets an
      // ordinary answer.
      if (const auto* upgrade = router_.match_upgrade(path_of(request.target()))) {
        stream.expires_never();
        // Built outside the co_await, as everywhere (see brisel::runtime::Task).
        auto handing_over = (*upgrade)(std::move(stream), std::move(request));
        co_await std::move(handing_over);
        co_return;
      }
    }
    Reply reply = dispatch(request, local_port);
    stream.expires_never();
    auto delivering = deliver(stream, std::move(reply), request.keep_alive());
    if (!co_await std::move(delivering)) {
      co_return;
    }
  }
}

asio::awaitable<void> HttpServer::serve_tls(tcp::socket socket,
                                            std::shared_ptr<asio::ssl::context> tls) {
  const std::uint16_t local_port = port_of(socket);
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
  // The timeouts live in the TCP layer below TLS; the handshake gets 10 seconds, so a client that
  // connects and stays silent is dropped.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  auto [handshake_error] =
      co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
  if (handshake_error) {
    co_return;
  }
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(1024 * 1024);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(60));
    auto [read_error, bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
    if (read_error) {
      co_return;
    }
    Request request = parser.release();
    Reply reply = dispatch(request, local_port);
    beast::get_lowest_layer(stream).expires_never();
    auto delivering = deliver(stream, std::move(reply), request.keep_alive());
    if (!co_await std::move(delivering)) {
      co_return;
    }
  }
}

// Returns whether the connection can take another request. The delay comes first and applies to
// all outcomes; a reset wins over a cut body when both are set.
template <class Stream>
asio::awaitable<bool> HttpServer::deliver(Stream& stream, Reply reply, bool keep_alive) {
  if (reply.delay.count() > 0) {
    asio::steady_timer timer(context_, reply.delay);
    co_await timer.async_wait(use_tuple);
  }
  auto& socket = beast::get_lowest_layer(stream).socket();
  boost::system::error_code ignored;
  if (reply.reset) {
    // Lingering for zero seconds makes close discard unsent data and send a TCP reset instead of
    // the normal ending.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    co_return false;
  }
  if (reply.cut_body) {
    const std::string raw = cut_answer(reply.response);
    // The bytes are written past the HTTP serializer, which would send the whole body. Closing
    // right after leaves the client with an end of stream where the second half should be.
    co_await asio::async_write(stream, asio::buffer(raw), use_tuple);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    co_return false;
  }
  reply.response.keep_alive(keep_alive);
  reply.response.prepare_payload();
  auto [write_error, written] = co_await http::async_write(stream, reply.response, use_tuple);
  if (write_error || !keep_alive) {
    // Shuts the sending side alone, so the client sees an end after the complete answer; the
    // socket closes when the serving coroutine ends.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    co_return false;
  }
  co_return true;
}

}  // namespace brisel::devservice
