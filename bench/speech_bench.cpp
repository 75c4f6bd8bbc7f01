/*
 * Measures two parts of speech streaming: folding a long run of response messages into one
 * transcript, and the delay a streaming client adds before audio reaches the network. The second
 * plays both ends in one process: the client runs on its own runtime against a loopback WebSocket
 * peer, and the benchmark thread sends a chunk, then blocks until the peer's thread has stamped
 * its arrival. Both stamps come from the same steady clock, so they can be subtracted directly.
 * Shutdown runs in order: peer, audio channel, then the wait for the client.
 */
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <algorithm>

#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "failure.hpp"
#include "runtime/executor.hpp"
#include "soniox/speech_stream.hpp"
#include "soniox/transcript.hpp"

namespace {

using namespace brisel;
namespace asio = runtime::asio;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

// 10,000 tokens in 1,000 messages: nine confirmed tokens and one provisional each.
std::vector<std::string> token_messages() {
  std::vector<std::string> messages;
  for (int m = 0; m < 1'000; ++m) {
    std::string message = R"({"tokens":[)";
    for (int t = 0; t < 10; ++t) {
      message += (t ? "," : "");
      message += t < 9 ? R"({"text":" word","is_final":true,"language":"en"})"
                       : R"({"text":" maybe","language":"en"})";
    }
    messages.push_back(message + "]}");
  }
  return messages;
}

void BM_TranscriptOf10000Tokens(benchmark::State& state) {
  const auto messages = token_messages();
  for (auto _ : state) {
    // A fresh snapshot for each iteration keeps one pass's text from growing into the next; within
    // a pass all 1,000 messages build on the same one.
    soniox::TranscriptSnapshot snapshot;
    for (const auto& message : messages) {
      benchmark::DoNotOptimize(soniox::apply_speech_response(message, snapshot));
    }
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_TranscriptOf10000Tokens)->Unit(benchmark::kMillisecond);

// A loopback WebSocket peer that notes when each binary frame arrives.
class FrameClock {
 public:
  // Port 0 lets the system pick a free port. The acceptor already listens when the constructor
  // returns, so a client may connect before the thread reaches its accept.
  FrameClock() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::jthread([this] { serve(); });
  }
  ~FrameClock() { hang_up(); }

  // Ends the connection and the accept; wakes the serving thread wherever it waits.
  void hang_up() {
    std::lock_guard lock(mutex_);
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (socket_) ::shutdown(socket_->native_handle(), SHUT_RDWR);
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // The instant the `count`th frame arrived, or none within `limit`.
  std::optional<Clock::time_point> wait_for_frame(std::size_t count,
                                                  std::chrono::milliseconds limit) {
    // Returns the time of the newest frame, which is the `count`th only while the caller sends one
    // chunk at a time and waits for each.
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return frames_ >= count; })) return std::nullopt;
    return last_;
  }

 private:
  void serve() {
    boost::system::error_code ec;
    {
      // The lock covers only the creation of the socket, which hang_up() reads from another
      // thread. Holding it through the blocking accept or reads would keep hang_up() from ever
      // waking them.
      std::lock_guard lock(mutex_);
      socket_.emplace(context_);
    }
    acceptor_.accept(*socket_, ec);
    if (ec) return;
    websocket::stream<asio::ip::tcp::socket&> ws(*socket_);
    ws.accept(ec);
    while (!ec) {
      boost::beast::flat_buffer buffer;
      ws.read(buffer, ec);
      // Text messages are read but not counted, so that frame numbers match the chunks sent.
      if (!ec && !ws.got_text()) {
        std::lock_guard lock(mutex_);
        last_ = Clock::now();
        ++frames_;
        arrived_.notify_all();
      }
    }
  }

  asio::io_context context_;
  asio::ip::tcp::acceptor acceptor_;
  std::optional<asio::ip::tcp::socket> socket_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t frames_ = 0;
  Clock::time_point last_;
  // Declared last so that it is destroyed, and so joined, before the socket, mutex and condition
  // variable its thread uses.
  std::jthread thread_;
};

// Time from a 60 ms chunk entering the audio channel to its frame arriving at the peer.
void client_added_latency(benchmark::State& state) {
  FrameClock peer;
  runtime::Runtime runtime(2, 1);
  auto [tx, rx] = runtime::make_channel<soniox::AudioChunk>();
  soniox::StreamConfig config;
  config.websocket_url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/";
  config.api_key = "bench";
  config.model = "bench";
  config.sample_rate = 16'000;
  const soniox::SpeechStreamClient client;
  auto stream = asio::co_spawn(runtime.executor(), client.run(std::move(config), std::move(rx), {}),
                               asio::use_future);
  std::vector<double> samples;
  std::size_t sent = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // 60 ms at 16,000 samples a second is 960 samples, at two bytes each 1,920.
    tx.send(soniox::AudioChunk(1'920, 1));
    const auto arrived = peer.wait_for_frame(++sent, std::chrono::seconds(15));
    if (!arrived) {
      state.SkipWithError("the client sent no frame to the loopback peer within 15 s");
      break;
    }
    const std::chrono::duration<double> took = *arrived - start;
    samples.push_back(took.count());
    // The peer stamps the frame before it notifies, so this thread's own wake-up is not in the
    // reported time.
    state.SetIterationTime(took.count());
  }
  std::ranges::sort(samples);
  // The first sample may include connecting, which moves a median little. With four samples this
  // takes index 2, the third smallest.
  state.counters["median_us"] = samples.empty() ? 0.0 : samples[samples.size() / 2] * 1e6;
  peer.hang_up();
  { const auto closed = std::move(tx); }  // the end of audio: the stream ends however far it got
  // wait() does not rethrow what the coroutine threw, as get() would, so a stream that fails on
  // the hang-up does not fail the benchmark.
  stream.wait();
}

void BM_ClientAddedLatency(benchmark::State& state) {
  brisel::bench::run_or_fail(state, [&] { client_added_latency(state); });
}
BENCHMARK(BM_ClientAddedLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
