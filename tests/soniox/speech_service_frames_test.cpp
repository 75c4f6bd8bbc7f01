// The development speech service takes audio frames as the client must send them: at least
// 1,920 bytes each, only the last before the end marker shorter.
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "soniox/stream_config.hpp"
#include "speech/server.hpp"
#include "support/json.hpp"

namespace brisel::devservice::speech {
namespace {

namespace asio = runtime::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Sends the configuration, binary frames of these sizes and the end marker; the first text
// answer of the service.
std::string stream_frames(const std::vector<std::size_t>& sizes) {
  ServerOptions options;
  options.api_key = "frames-key";
  auto server = SpeechServer::start(std::move(options));
  if (!server) throw std::runtime_error(server.error());
  asio::io_context context;
  websocket::stream<asio::ip::tcp::socket> ws(context);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), (*server)->port()});
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::authorization, "Bearer frames-key");
  }));
  ws.handshake("127.0.0.1", "/speech");
  soniox::StreamConfig config;
  config.model = "m";
  config.sample_rate = 16'000;
  ws.text(true);
  ws.write(asio::buffer(support::write_json_compact(soniox::stream_config_json(config))));
  ws.binary(true);
  beast::error_code ec;
  for (const std::size_t size : sizes) {
    ws.write(asio::buffer(std::string(size, '\1')), ec);
  }
  ws.text(true);
  ws.write(asio::buffer(std::string()), ec);
  beast::flat_buffer answer;
  ws.read(answer, ec);
  return ec ? "read: " + ec.message() : beast::buffers_to_string(answer.data());
}

TEST(SpeechServiceFrames, OnlyTheLastFrameMayBeShort) {
  const std::string finished = R"({"finished":true})";
  EXPECT_EQ(stream_frames({1920, 4000, 10}), finished);
  EXPECT_EQ(stream_frames({}), finished);
  const auto refused = support::parse_json(stream_frames({1920, 1000, 1920}));
  ASSERT_TRUE(refused && refused->is_object());
  EXPECT_EQ(refused->value("error_code", 0), 400);
  EXPECT_NE(refused->value("error_message", "").find("1000 bytes is below the minimum of 1920"),
            std::string::npos)
      << refused->dump();
}

}  // namespace
}  // namespace brisel::devservice::speech
