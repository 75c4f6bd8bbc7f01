#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brisel::soniox {

// The error of a speech stream.
struct ConnectError {
  std::string text;  // opening the socket failed
  bool operator==(const ConnectError&) const = default;
};
struct ServiceError {
  std::optional<std::uint64_t> code;  // the service reported an error in a message
  std::string message;
  bool operator==(const ServiceError&) const = default;
};
struct ProtocolError {
  std::string text;  // a frame could not be read or sent, or a message was unreadable
  bool operator==(const ProtocolError&) const = default;
};

using SpeechError = std::variant<ConnectError, ServiceError, ProtocolError>;

// The value of the {error} placeholder: the text, or for a service error "<code>: <message>"
// (the message alone without a code).
std::string speech_error_detail(const SpeechError& error);

// The localized message of the error in the current UI language.
std::string speech_error_message(const SpeechError& error);

}  // namespace brisel::soniox
