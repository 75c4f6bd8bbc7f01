#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brisel::soniox {

// Where a speech stream connects, taken apart from its ws:// or wss:// address.
struct SpeechEndpoint {
  bool secure = true;  // wss://
  std::string host;    // name or address; an IPv6 address without its brackets
  std::uint16_t port = 443;
  std::string target = "/";  // path and query
  bool operator==(const SpeechEndpoint&) const = default;
};

// Reads a WebSocket address. Plain ws:// is accepted only for a loopback host, so that the
// speech key never crosses a network in the clear. The error is the description of the fault.
std::expected<SpeechEndpoint, std::string> parse_speech_url(std::string_view url);

// "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// The value of the "Authorization" header for a speech key, or "invalid API key" when the
// value could not travel in a header (control characters such as a line break).
std::expected<std::string, std::string> bearer_authorization(std::string_view api_key);

// The value of the "Host" header: the host (IPv6 in brackets) and the port unless it is the
// scheme's default.
std::string host_header(const SpeechEndpoint& endpoint);

}  // namespace brisel::soniox
