#include "auth/browser_sign_in.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <list>
#include <memory>
#include <optional>
#include <variant>

#include "auth/callback_request.hpp"
#include "auth/refresh.hpp"
#include "auth/sign_in_page.hpp"
#include "backend/error.hpp"
#include "platform/linux/loopback_peer.hpp"
#include "state/i18n.hpp"
#include "support/base64.hpp"
#include "support/crypto.hpp"
#include "support/json.hpp"

namespace brisel::auth {
namespace {

namespace asio = runtime::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// How the wait for the callback ended: the code, or the error text of the sign-in.
using WaitResult = std::expected<std::string, std::string>;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Reads a request head into `received`: until CR LF CR LF, the peer's end, a read error or a
// full buffer. What arrived stays in `received` also when the read is cut off.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<void> read_request_head(tcp::socket& socket, std::string& received) {
  std::array<char, 2048> chunk{};
  while (received.size() < kCallbackBufferBytes && !request_head_complete(received)) {
    const std::size_t room = std::min(chunk.size(), kCallbackBufferBytes - received.size());
    auto [error, count] =
        co_await socket.async_read_some(asio::buffer(chunk.data(), room), use_tuple);
    received.append(chunk.data(), count);
    if (error) co_return;
  }
}

struct ReceivedHead {
  std::string bytes;
  bool ended = false;  // the read ended by itself, not by the connection's limit
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<ReceivedHead> read_within(tcp::socket& socket, std::chrono::milliseconds limit) {
  ReceivedHead head;
  asio::steady_timer timer(socket.get_executor(), limit);
  auto reading = read_request_head(socket, head.bytes);
  auto expiry = timer.async_wait(use_tuple);
  const auto outcome = co_await (std::move(reading) || std::move(expiry));
  head.ended = outcome.index() == 0;
  co_return head;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<void> write_http_response(tcp::socket& socket, int status, std::string_view body) {
  const std::string bytes = http_response_bytes(status, body);
  co_await asio::async_write(socket, asio::buffer(bytes), use_tuple);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// One wait for the callback: its open connections, oldest first, and how it ended. Shared by
// the connections, which may finish after the wait.
struct CallbackWait {
  struct Connection {
    std::shared_ptr<tcp::socket> socket;
    Clock::time_point accepted;
  };

  CallbackWait(const asio::any_io_executor& executor, std::string state,
               std::chrono::milliseconds limit)
      : expected_state(std::move(state)),
        connection_limit(limit),
        answered(executor, asio::steady_timer::time_point::max()),
        room(executor, asio::steady_timer::time_point::max()) {}

  void forget(const std::shared_ptr<tcp::socket>& socket) {
    boost::system::error_code ignored;
    socket->close(ignored);
    std::erase_if(open, [&](const Connection& connection) { return connection.socket == socket; });
    room.cancel();
  }

  // Ends the wait: every connection still open is closed.
  void end() {
    ended = true;
    for (const auto& connection : open) {
      boost::system::error_code ignored;
      connection.socket->close(ignored);
    }
    open.clear();
  }

  std::string expected_state;
  std::chrono::milliseconds connection_limit;
  std::list<Connection> open;
  std::optional<WaitResult> result;  // set by the connection that ends the wait
  asio::steady_timer answered;       // cancelled once `result` is set
  asio::steady_timer room;           // cancelled whenever a connection leaves
  bool ended = false;
};

WaitResult result_of(const CallbackAnswer& answer) {
  switch (answer.next) {
    case CallbackAnswer::Next::code:
      return answer.value;
    case CallbackAnswer::Next::cancelled:
      return std::unexpected(state::t("error.signInCancelled"));
    case CallbackAnswer::Next::failed:
      return std::unexpected(state::t_args("error.signInFailed", {{"error", answer.value}}));
    case CallbackAnswer::Next::keep_waiting:
      break;
  }
  return std::unexpected(std::string());
}

// Reads one connection's request and answers it. A head cut off by the connection's limit is
// answered "Bad request"; a connection that sent nothing is closed unanswered.
runtime::Task<void> serve_connection(std::shared_ptr<CallbackWait> wait,
                                     std::shared_ptr<tcp::socket> socket) {
  const ReceivedHead head = co_await read_within(*socket, wait->connection_limit);
  // Closed meanwhile: the wait ended, or a newer connection took its place.
  if (wait->ended || !socket->is_open()) co_return;
  if (!head.ended) {
    if (!head.bytes.empty()) co_await write_http_response(*socket, 400, "Bad request");
    wait->forget(socket);
    co_return;
  }
  const CallbackAnswer answer = answer_callback(head.bytes, wait->expected_state);
  co_await write_http_response(*socket, answer.status, answer.body);
  wait->forget(socket);
  if (answer.next != CallbackAnswer::Next::keep_waiting && !wait->ended && !wait->result) {
    wait->result = result_of(answer);
    wait->answered.cancel();
  }
}

// Returns once a further connection may be taken: fewer than the most are open, or the oldest
// has had its grace and is closed to make room. False when the wait ended meanwhile.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<bool> make_room(CallbackWait& wait) {
  while (wait.open.size() >= kCallbackConnections) {
    const CallbackWait::Connection oldest = wait.open.front();  // a copy: forget erases it
    const auto graced = oldest.accepted + kCallbackConnectionGrace;
    if (Clock::now() >= graced) {
      wait.forget(oldest.socket);
      break;
    }
    wait.room.expires_at(graced);  // or sooner, when a connection leaves by itself
    co_await wait.room.async_wait(use_tuple);
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return false;
  }
  co_return true;
}

platform::linux_desktop::Ipv4Endpoint ipv4(const tcp::endpoint& endpoint) {
  return {endpoint.address().to_v4().to_bytes(), endpoint.port()};
}

// Whether the connection comes from a process of another user. The browser that the sign-in
// opened is the user's own; another user's connections are closed unread, so that no flood of
// them takes the browser's place or holds it back. One whose far end has no owner any more
// (closed already) waits for no answer, whichever way it goes.
bool from_another_user(const tcp::socket& socket) {
  boost::system::error_code error;
  const auto local = socket.local_endpoint(error);
  if (error || !local.address().is_v4()) return false;
  const auto peer = socket.remote_endpoint(error);
  if (error || !peer.address().is_v4()) return false;
  const auto user = platform::linux_desktop::connection_peer_user(ipv4(local), ipv4(peer));
  return user && *user != ::getuid();
}

// Accepts connections and serves each on its own; returns only when accepting fails. While the
// most are open and none has had its grace, no further connection is taken.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<WaitResult> accept_connections(tcp::acceptor& acceptor,
                                             std::shared_ptr<CallbackWait> wait) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(use_tuple);
    if (error) co_return std::unexpected(error.message());
    if (from_another_user(socket)) continue;  // closed as it goes
    if (!co_await make_room(*wait)) co_return std::unexpected(std::string("the wait ended"));
    auto connection = std::make_shared<tcp::socket>(std::move(socket));
    wait->open.push_back({connection, Clock::now()});
    asio::co_spawn(acceptor.get_executor(), serve_connection(wait, std::move(connection)),
                   asio::detached);
  }
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<WaitResult> wait_for_callback(tcp::acceptor& acceptor, std::string expected_state,
                                            std::chrono::milliseconds time_limit,
                                            std::chrono::milliseconds connection_limit) {
  const auto executor = acceptor.get_executor();
  auto wait = std::make_shared<CallbackWait>(executor, std::move(expected_state), connection_limit);
  asio::steady_timer deadline(executor, time_limit);
  auto accepting = accept_connections(acceptor, wait);
  auto answered = wait->answered.async_wait(use_tuple);
  auto expiry = deadline.async_wait(use_tuple);
  auto outcome = co_await (std::move(accepting) || std::move(answered) || std::move(expiry));
  wait->end();
  if (wait->result) co_return std::move(*wait->result);
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return std::unexpected(state::t("error.signInTimeout"));
}

std::expected<tcp::acceptor, std::string> listen_on_loopback(
    const asio::any_io_executor& executor) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code error;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) return acceptor;
  return std::unexpected(state::t_args("error.signInStart", {{"error", error.message()}}));
}

std::string token_request_body(const std::string& code, const std::string& verifier) {
  support::Json body = support::Json::object();
  body["code"] = code;
  body["codeVerifier"] = verifier;
  return body.dump();
}

// The token exchange and the save; the error is the text for the page.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<void, std::string>> exchange_and_save(const AccountAccess& account,
                                                                  std::string code,
                                                                  std::string verifier) {
  backend::HttpRequest request;
  request.method = backend::HttpMethod::post;
  request.url = account.api_base_url + "/desktop/auth/token";
  request.json_body = token_request_body(code, verifier);
  auto sending = send_api_request(account.client, std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(backend::backend_error_message(answer.error()));
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto store = [answer = std::move(*answer)](state::AuthState& auth) {
    auth.access_token = answer.accessToken;
    auth.user = answer.user;
  };
  auto saving = change_account_async(account, std::move(store));
  co_return co_await std::move(saving);
}

runtime::Task<std::expected<void, std::string>> run_sign_in(BrowserSignIn sign_in) {
  const auto executor = co_await asio::this_coro::executor;
  auto listening = listen_on_loopback(executor);
  if (!listening) co_return std::unexpected(listening.error());
  tcp::acceptor acceptor = std::move(*listening);
  const std::uint16_t port = acceptor.local_endpoint().port();

  const std::string expected_state = random_token(24);
  const std::string verifier = random_token(32);
  const auto url =
      sign_in_url(sign_in.web_base_url, port, expected_state, code_challenge(verifier));
  if (!url) co_return std::unexpected(url.error());
  if (auto opened = sign_in.open_url(*url); !opened) {
    co_return std::unexpected(state::t_args("error.openBrowser", {{"error", opened.error()}}));
  }

  auto waiting =
      wait_for_callback(acceptor, expected_state, sign_in.time_limit, sign_in.connection_limit);
  auto code = co_await std::move(waiting);
  boost::system::error_code ignored;
  acceptor.close(ignored);  // the port closes with the wait
  if (!code) co_return std::unexpected(std::move(code.error()));

  auto exchanging = exchange_and_save(*sign_in.account, std::move(*code), verifier);
  auto saved = co_await std::move(exchanging);
  if (!saved) co_return saved;
  sign_in.show_main_window();
  sign_in.account->emit_account_changed();
  co_return std::expected<void, std::string>{};
}

}  // namespace

std::string random_token(std::size_t count) {
  return support::base64_encode(support::random_bytes(count), support::Base64Alphabet::url);
}

std::string code_challenge(std::string_view verifier) {
  const auto digest = support::sha256(verifier);
  return support::base64_encode(support::digest_bytes(digest), support::Base64Alphabet::url);
}

std::expected<std::string, std::string> sign_in_url(std::string_view web_base_url,
                                                    std::uint16_t port, std::string_view state,
                                                    std::string_view challenge) {
  const std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  const std::string page = std::string(web_base_url) + "/desktop-auth";
  if (!parsed) return std::unexpected(std::string("Invalid web URL: out of memory"));
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, page.c_str(), 0);
      code != CURLUE_OK) {
    return std::unexpected("Invalid web URL: " + std::string(curl_url_strerror(code)));
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return std::unexpected(std::string("Invalid web URL: cannot be written"));
  }
  std::string url(text);
  curl_free(text);
  url += "?port=" + std::to_string(port) + "&state=" + std::string(state) +
         "&challenge=" + std::string(challenge);
  return url;
}

runtime::Task<std::expected<void, std::string>> sign_in_with_browser(BrowserSignIn sign_in) {
  // Everything of one sign-in runs on a strand of its own, so the listener, the connection and
  // the timers are never touched from two threads of the runtime at once.
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto running = asio::co_spawn(strand, run_sign_in(std::move(sign_in)), asio::use_awaitable);
  co_return co_await std::move(running);
}

}  // namespace brisel::auth
