// The WebSocket frames of a speech stream as a peer reads them off the wire: a small server
// here takes the upgrade and then parses every frame header itself, so a message sent in
// fragments shows as several frames.
#include <gtest/gtest.h>

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <thread>
#include <vector>

#include "support_code/speech_streaming.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct WireFrame {
  bool fin = false;
  unsigned opcode = 0;  // 0 continuation, 1 text, 2 binary
  std::uint64_t length = 0;
  bool operator==(const WireFrame&) const = default;
};

// Accepts one connection, records each frame the client sends until the end-of-audio marker
// (an empty text frame), then answers that the stream is finished.
class FrameRecorder {
 public:
  FrameRecorder()
      : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}),
        port_(acceptor_.local_endpoint().port()) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FrameRecorder() {
    if (!thread_.joinable()) return;
    // A server still waiting for its connection gets one that ends at once.
    boost::system::error_code ec;
    tcp::socket wake(context_);
    wake.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    wake.close(ec);
    thread_.join();
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The frames, once the client has closed the connection.
  std::vector<WireFrame> frames() {
    thread_.join();
    return frames_;
  }

 private:
  void serve() {
    boost::system::error_code ec;
    websocket::stream<tcp::socket> ws(acceptor_.accept(ec));
    if (ec) return;
    ws.accept(ec);
    if (ec) return;
    tcp::socket& socket = ws.next_layer();
    for (;;) {
      std::array<std::uint8_t, 2> head{};
      if (!read(socket, head.data(), head.size())) return;
      WireFrame frame{(head[0] & 0x80U) != 0, head[0] & 0x0FU, head[1] & 0x7FU};
      std::size_t extended = frame.length == 126 ? 2 : frame.length == 127 ? 8 : 0;
      if (extended != 0) {
        std::array<std::uint8_t, 8> bytes{};
        if (!read(socket, bytes.data(), extended)) return;
        frame.length = 0;
        for (std::size_t i = 0; i < extended; ++i) frame.length = (frame.length << 8) | bytes[i];
      }
      const std::size_t mask = (head[1] & 0x80U) != 0 ? 4 : 0;
      std::vector<std::uint8_t> payload(mask + frame.length);
      if (!read(socket, payload.data(), payload.size())) return;
      frames_.push_back(frame);
      if (frame.opcode == 1 && frame.fin && frame.length == 0) break;
    }
    const std::string finished = R"({"finished":true})";
    std::vector<std::uint8_t> answer{0x81, static_cast<std::uint8_t>(finished.size())};
    answer.insert(answer.end(), finished.begin(), finished.end());
    asio::write(socket, asio::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  static bool read(tcp::socket& socket, std::uint8_t* into, std::size_t size) {
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(into, size), ec);
    return !ec;
  }

  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::vector<WireFrame> frames_;
  std::thread thread_;
};

// Audio that queued while the socket was opening (400 ms, 12,800 bytes) goes out as one binary
// frame, not cut into fragments, between the configuration and the end-of-audio marker.
TEST(SpeechWireFrames, EachAudioBufferIsOneWholeFrame) {
  FrameRecorder peer;
  StreamConfig config;
  config.websocket_url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/speech";
  config.api_key = "wire-key";
  config.model = "m";
  config.sample_rate = 16'000;
  const test::StreamRun run = test::stream_audio({}, config, AudioChunk(12'800, 1), 3'200);
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_TRUE(run.outcome->confirmed);

  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_TRUE(frames[0].fin && frames[0].opcode == 1) << "the configuration, in one text frame";
  EXPECT_EQ(frames[1], (WireFrame{true, 2, 12'800}));
  EXPECT_EQ(frames[2], (WireFrame{true, 1, 0}));
}

}  // namespace
}  // namespace brisel::soniox
