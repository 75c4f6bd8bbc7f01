#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/channel.hpp"

namespace brisel::soniox {

// One chunk of captured audio: 16-bit signed little-endian mono PCM bytes.
using AudioChunk = std::vector<std::uint8_t>;
using AudioReceiver = runtime::Receiver<AudioChunk>;

// A frame that arrived on the speech socket. `closed` stands for a close frame as well as
// for the end of the connection.
struct IncomingFrame {
  enum class Kind : std::uint8_t { text, binary, closed, other };
  Kind kind = Kind::other;
  std::string data;
};

// An open speech WebSocket. One send and one receive may be outstanding at the same time;
// every operation may be cancelled by its caller. Errors are the description of the fault.
class SpeechSocket {
 public:
  virtual ~SpeechSocket() = default;
  virtual runtime::Task<std::expected<void, std::string>> send_text(std::string_view text) = 0;
  virtual runtime::Task<std::expected<void, std::string>> send_binary(
      std::span<const std::uint8_t> bytes) = 0;
  virtual runtime::Task<std::expected<IncomingFrame, std::string>> receive() = 0;
};

}  // namespace brisel::soniox
