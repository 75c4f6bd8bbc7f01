#include "soniox/speech_connection.hpp"

#include <utility>  // before Asio, see runtime/asio.hpp

#include <openssl/ssl.h>

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <vector>

#include "runtime/asio.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using runtime::Task;
using namespace asio::experimental::awaitable_operators;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using Opened = std::expected<std::unique_ptr<SpeechSocket>, std::string>;
using Endpoints = std::vector<tcp::endpoint>;

// A connection on which nothing arrives for this long, not even the answer to a ping sent
// halfway, is given up: a peer that stopped reading or vanished would otherwise hold it until
// TCP gives up, minutes later.
constexpr std::chrono::seconds idle_limit{20};

bool is_end_of_connection(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == ssl::error::stream_truncated || ec == beast::error::timeout;
}

// An open Beast WebSocket over plain TCP or TLS. For TLS it also owns the context the stream
// was made with, which must outlive the stream.
template <class Layer>
class BeastSpeechSocket final : public SpeechSocket {
 public:
  template <class... Args>
  explicit BeastSpeechSocket(std::unique_ptr<ssl::context> context, Args&&... args)
      : context_(std::move(context)), ws_(std::forward<Args>(args)...) {
    // Every buffer goes out as one frame, however large: Beast would otherwise cut a message
    // into frames of its write buffer's size.
    ws_.auto_fragment(false);
  }

  websocket::stream<Layer>& stream() { return ws_; }

  Task<std::expected<void, std::string>> send_text(std::string_view text) override {
    ws_.text(true);
    const asio::const_buffer bytes(text.data(), text.size());
    co_return finish_send(co_await ws_.async_write(bytes, use_tuple));
  }

  Task<std::expected<void, std::string>> send_binary(std::span<const std::uint8_t> bytes) override {
    ws_.binary(true);
    const asio::const_buffer buffer(bytes.data(), bytes.size());
    co_return finish_send(co_await ws_.async_write(buffer, use_tuple));
  }

  Task<std::expected<IncomingFrame, std::string>> receive() override {
    beast::flat_buffer buffer;
    const auto [ec, size] = co_await ws_.async_read(buffer, use_tuple);
    if (is_end_of_connection(ec)) {
      co_return IncomingFrame{IncomingFrame::Kind::closed, {}};
    }
    if (ec) {
      co_return std::unexpected(ec.message());
    }
    if (!ws_.got_text()) {
      co_return IncomingFrame{IncomingFrame::Kind::binary, {}};
    }
    co_return IncomingFrame{IncomingFrame::Kind::text, beast::buffers_to_string(buffer.data())};
  }

 private:
  static std::expected<void, std::string> finish_send(std::tuple<error_code, std::size_t> sent) {
    if (const auto& ec = std::get<0>(sent)) {
      return std::unexpected(ec.message());
    }
    return {};
  }

  std::unique_ptr<ssl::context> context_;
  websocket::stream<Layer> ws_;
};

using PlainSocket = BeastSpeechSocket<tcp::socket>;
using TlsSocket = BeastSpeechSocket<ssl::stream<tcp::socket>>;

// A name lookup and the channel its answer arrives on, shared by the lookup's handler and the
// task that waits for it.
struct HostLookup {
  explicit HostLookup(const asio::any_io_executor& executor)
      : resolver(executor), done(executor, 1) {}
  tcp::resolver resolver;
  asio::experimental::channel<void(error_code, tcp::resolver::results_type)> done;
};

// A lookup cannot be cancelled once the system resolver runs, so it owns its state and hands
// its answer over a channel: a caller that gives up waits no longer, and the lookup finishes
// on its own.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<std::expected<Endpoints, std::string>> resolve_host(const SpeechEndpoint& endpoint) {
  error_code literal_error;
  const auto address = asio::ip::make_address(endpoint.host, literal_error);
  if (!literal_error) {
    co_return Endpoints{tcp::endpoint(address, endpoint.port)};
  }
  const auto executor = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<HostLookup>(executor);
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto on_resolved = [lookup](const error_code& ec, tcp::resolver::results_type results) {
    lookup->done.try_send(ec, std::move(results));
  };
  lookup->resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                                 std::move(on_resolved));
  const auto [ec, results] = co_await lookup->done.async_receive(use_tuple);
  if (ec) {
    co_return std::unexpected(ec.message());
  }
  Endpoints endpoints;
  for (const auto& entry : results) {
    // Plain ws:// is only for loopback: a name must not lead it anywhere else.
    if (endpoint.secure || entry.endpoint().address().is_loopback()) {
      endpoints.push_back(entry.endpoint());
    }
  }
  if (endpoints.empty()) {
    co_return std::unexpected("no usable address for " + endpoint.host);
  }
  co_return endpoints;
}

// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<std::expected<void, std::string>> connect_tcp(tcp::socket& socket,
                                                   const Endpoints& endpoints) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  const auto [ec, connected] = co_await asio::async_connect(socket, endpoints, use_tuple);
  if (ec) {
    co_return std::unexpected(ec.message());
  }
  socket.set_option(tcp::no_delay(true));
  co_return std::expected<void, std::string>{};
}

template <class Layer>
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<std::expected<void, std::string>> upgrade(websocket::stream<Layer>& ws,
                                               const SpeechRequest& request) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto decorate = [authorization = request.authorization](websocket::request_type& headers) {
    headers.set(http::field::authorization, authorization);
  };
  ws.set_option(websocket::stream_base::decorator(std::move(decorate)));
  websocket::response_type response;
  const std::string host = host_header(request.endpoint);
  const auto [ec] = co_await ws.async_handshake(response, host, request.endpoint.target, use_tuple);
  if (ec == websocket::error::upgrade_declined) {
    co_return std::unexpected("the server declined the upgrade: HTTP " +
                              std::to_string(response.result_int()));
  }
  if (ec) {
    co_return std::unexpected(ec.message());
  }
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = websocket::stream_base::none();  // the opening has its own limit
  limits.idle_timeout = idle_limit;
  limits.keep_alive_pings = true;
  ws.set_option(limits);
  co_return std::expected<void, std::string>{};
}

std::expected<std::unique_ptr<ssl::context>, std::string> make_tls_context(
    const std::optional<std::string>& ca_file) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  error_code ec;
  context->set_default_verify_paths(ec);
  if (!ec && ca_file) {
    context->load_verify_file(*ca_file, ec);
  }
  if (ec) {
    return std::unexpected("cannot load trusted certificates: " + ec.message());
  }
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<Opened> open_plain(const SpeechRequest& request, const Endpoints& endpoints) {
  const auto executor = co_await asio::this_coro::executor;
  auto socket = std::make_unique<PlainSocket>(nullptr, executor);
  auto& ws = socket->stream();
  if (auto connected = co_await connect_tcp(ws.next_layer(), endpoints); !connected) {
    co_return std::unexpected(connected.error());
  }
  if (auto upgraded = co_await upgrade(ws, request); !upgraded) {
    co_return std::unexpected(upgraded.error());
  }
  co_return Opened(std::move(socket));
}

// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<Opened> open_tls(const SpeechRequest& request, const Endpoints& endpoints,
                      const std::optional<std::string>& ca_file) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto context = make_tls_context(ca_file);
  if (!context) {
    co_return std::unexpected(context.error());
  }
  const auto executor = co_await asio::this_coro::executor;
  ssl::context& tls = **context;
  auto socket = std::make_unique<TlsSocket>(std::move(*context), executor, tls);
  auto& ws = socket->stream();
  auto& tls_stream = ws.next_layer();
  const std::string& host = request.endpoint.host;
  error_code literal_error;
  asio::ip::make_address(host, literal_error);
  if (literal_error) {
    // Server name indication is for names only, never for addresses.
    // (SSL_set_tlsext_host_name is a macro with a C cast.)
    SSL_ctrl(tls_stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(host.c_str()));
  }
  tls_stream.set_verify_callback(ssl::host_name_verification(host));
  if (auto connected = co_await connect_tcp(tls_stream.next_layer(), endpoints); !connected) {
    co_return std::unexpected(connected.error());
  }
  const auto [ec] = co_await tls_stream.async_handshake(ssl::stream_base::client, use_tuple);
  if (ec) {
    co_return std::unexpected(ec.message());
  }
  if (auto upgraded = co_await upgrade(ws, request); !upgraded) {
    co_return std::unexpected(upgraded.error());
  }
  co_return Opened(std::move(socket));
}

Task<Opened> open(SpeechRequest request, ConnectOptions options) {
  const auto endpoints = co_await resolve_host(request.endpoint);
  if (!endpoints) {
    co_return std::unexpected(endpoints.error());
  }
  if (request.endpoint.secure) {
    co_return co_await open_tls(request, *endpoints, options.ca_file);
  }
  co_return co_await open_plain(request, *endpoints);
}

}  // namespace

Task<Opened> connect_speech_socket(SpeechRequest request, ConnectOptions options) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer limit(executor, options.timeout);
  auto opening = open(std::move(request), std::move(options));
  auto expiry = limit.async_wait(asio::use_awaitable);
  auto outcome = co_await (std::move(opening) || std::move(expiry));
  if (outcome.index() == 1) {
    co_return std::unexpected("timed out");
  }
  co_return std::move(std::get<0>(outcome));
}

}  // namespace brisel::soniox
