#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "auth/account_access.hpp"
#include "runtime/asio.hpp"

namespace brisel::auth {

inline constexpr std::chrono::seconds kSignInTimeLimit{300};
// How long one connection to the loopback listener may take to send its request head: a head
// still unfinished then is answered "Bad request", a connection that sent nothing is closed.
inline constexpr std::chrono::seconds kCallbackConnectionLimit{3};
// Only connections of the user's own processes are served: another user's are closed as they
// come, unread, however many come. The user's are served side by side, at most this many at
// once; a further one closes the oldest. Idle connections then never hold up the real
// callback, and they cannot take up the program's descriptors.
inline constexpr std::size_t kCallbackConnections = 32;
// But a connection is never closed for a newer one before it has been open this long, so that
// a browser that connects and sends its request a moment later (a preconnect, a busy browser)
// keeps its place under a flood. While every open connection is younger, further ones are not
// accepted: they wait in the listener's backlog, which costs no descriptor and keeps what they
// send, until the oldest has had its grace. Closing the newcomer instead would reset the
// browser's connection when it comes amid a flood, and a browser does not send again then.
inline constexpr std::chrono::seconds kCallbackConnectionGrace{1};

// What a browser sign-in needs of the application.
struct BrowserSignIn {
  support::SharedRef<const AccountAccess> account;
  std::string web_base_url;  // origin of the web site, without a trailing slash
  // Opens a URL with the user's default handler; the error is the opener's text.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
  std::function<void()> show_main_window;
  std::chrono::milliseconds time_limit = kSignInTimeLimit;
  std::chrono::milliseconds connection_limit = kCallbackConnectionLimit;
};

// Signs in through the default browser: a one-shot listener on 127.0.0.1, the web site's
// sign-in page with the port, a random state and the S256 challenge of a secret verifier, the
// callback with the code, the token exchange and the save of the account. On success the main
// window comes forward and "brisel://account" is emitted. The error is the localized text for
// the page. Nothing is logged: the code and the token are secrets.
runtime::Task<std::expected<void, std::string>> sign_in_with_browser(BrowserSignIn sign_in);

// `count` secure random bytes in URL-safe base64 without padding.
std::string random_token(std::size_t count);

// The S256 code challenge of a verifier: URL-safe base64 of the SHA-256 of its ASCII text.
std::string code_challenge(std::string_view verifier);

// The web site's sign-in page for this listener port, state and challenge; the error is
// "Invalid web URL: " and the URL parser's message.
std::expected<std::string, std::string> sign_in_url(std::string_view web_base_url,
                                                    std::uint16_t port, std::string_view state,
                                                    std::string_view challenge);

}  // namespace brisel::auth
