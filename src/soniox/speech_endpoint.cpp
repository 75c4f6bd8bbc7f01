#include "soniox/speech_endpoint.hpp"

#include <algorithm>
#include <charconv>

#include "runtime/asio.hpp"
#include "support/unicode_text.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
using Parsed = std::expected<SpeechEndpoint, std::string>;

// No colon is allowed here, so a colon in a stored host always means an IPv6 address; host_header
// depends on that.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Visible ASCII only: no spaces, control characters or raw non-ASCII bytes.
bool is_url_char(char c) { return c > ' ' && c < 0x7f; }

std::expected<bool, std::string> read_scheme(std::string_view scheme) {
  if (support::equals_ignoring_ascii_case(scheme, "wss")) return true;
  if (support::equals_ignoring_ascii_case(scheme, "ws")) return false;
  return std::unexpected("unsupported URL scheme \"" + std::string(scheme) + "\"");
}

// Splits "host[:port]" or "[v6][:port]" into the endpoint's host and port.
std::expected<void, std::string> read_authority(std::string_view authority,
                                                SpeechEndpoint& endpoint) {
  if (authority.find('@') != std::string_view::npos) {
    return std::unexpected("the URL must not hold user information");
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
    // For "[::1]:8080" the bracket closes at index 4, so host is "::1", rest is ":8080" and port
    // is "8080".
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::unexpected("invalid port");
    port = rest.empty() ? rest : rest.substr(1);
    boost::system::error_code ec;
    asio::ip::make_address_v6(std::string(host), ec);
    if (ec) return std::unexpected("invalid IPv6 address");
  } else {
    // The last colon splits host from port, so an IPv6 address without brackets fails: "::1" gives
    // host ":" and port "1", and the colon left in the host is refused below.
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return std::unexpected("invalid port");
    }
    if (host.empty()) return std::unexpected("empty host");
    if (!std::ranges::all_of(host, is_name_char)) return std::unexpected("invalid host name");
  }
  endpoint.host = std::string(host);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so "80a" leaves end short of the end of the text.
    // 70000 fits an unsigned and is caught only by the range test, which must come before the
    // narrowing cast.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return std::unexpected("invalid port");
    }
    endpoint.port = static_cast<std::uint16_t>(value);
  }
  return {};
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (support::equals_ignoring_ascii_case(host, "localhost")) {
    return true;
  }
  boost::system::error_code ec;
  // Only a literal address parses here. Other host names set ec and count as not loopback; no name
  // is resolved.
  const auto address = asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

Parsed parse_speech_url(std::string_view url) {
  if (url.empty()) return std::unexpected("empty URL");
  if (!std::ranges::all_of(url, is_url_char)) return std::unexpected("invalid character in URL");
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::unexpected("relative URL without a base");
  const auto secure = read_scheme(url.substr(0, scheme_end));
  if (!secure) return std::unexpected(secure.error());

  SpeechEndpoint endpoint;
  endpoint.secure = *secure;
  endpoint.port = endpoint.secure ? 443 : 80;
  const std::string_view rest = url.substr(scheme_end + 3);
  if (rest.find('#') != std::string_view::npos) {
    return std::unexpected("a WebSocket URL must not hold a fragment");
  }
  // "h?x=1" splits into authority "h" and target "/?x=1", since a request target has to begin with
  // a slash. With neither "/" nor "?" the whole rest is the authority and target keeps its default
  // "/".
  const auto authority_end = rest.find_first_of("/?");
  const auto authority = read_authority(rest.substr(0, authority_end), endpoint);
  if (!authority) return std::unexpected(authority.error());
  if (authority_end != std::string_view::npos) {
    const std::string_view target = rest.substr(authority_end);
    endpoint.target = target.starts_with('?') ? "/" + std::string(target) : std::string(target);
  }
  // This has to wait until read_authority has filled in the host.
  if (!endpoint.secure && !is_loopback_host(endpoint.host)) {
    return std::unexpected("plain ws:// is allowed only to a loopback address; use wss://");
  }
  return endpoint;
}

std::expected<std::string, std::string> bearer_authorization(std::string_view api_key) {
  std::string value = "Bearer " + std::string(api_key);
  const bool valid = std::ranges::all_of(value, [](char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative and fail the test; as
    // unsigned they pass.
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
  });
  if (!valid) return std::unexpected("invalid API key");
  return value;
}

std::string host_header(const SpeechEndpoint& endpoint) {
  // A secure endpoint with host "::1" gives "[::1]:8443" on port 8443 and plain "[::1]" on port
  // 443.
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  std::string header = v6 ? "[" + endpoint.host + "]" : endpoint.host;
  if (endpoint.port != (endpoint.secure ? 443 : 80)) {
    header += ":" + std::to_string(endpoint.port);
  }
  return header;
}

}  // namespace brisel::soniox
