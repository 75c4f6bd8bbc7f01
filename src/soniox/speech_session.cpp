#include "soniox/speech_session.hpp"

#include <utility>
#include <variant>

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
using runtime::Task;
using namespace asio::experimental::awaitable_operators;

// The send buffer starts with room for 240 ms of 16 kHz mono 16-bit audio.
constexpr std::size_t initial_send_buffer_bytes = 7'680;

void append(AudioChunk& buffer, const AudioChunk& chunk) {
  buffer.insert(buffer.end(), chunk.begin(), chunk.end());
}

// Sends the buffer as one binary frame and leaves an empty buffer behind.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<std::expected<void, std::string>> send_frame(SpeechSocket& socket, AudioChunk& buffer) {
  const AudioChunk frame = std::exchange(buffer, AudioChunk{});
  const std::span<const std::uint8_t> bytes(frame);
  co_return co_await socket.send_binary(bytes);
}

// What the two audio branches share on the stream's strand (so without a lock): the bytes
// waiting to go out, whether capture has stopped, and the timer whose cancellation wakes the
// sender.
struct AudioQueue {
  explicit AudioQueue(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {
    bytes.reserve(initial_send_buffer_bytes);
  }
  AudioChunk bytes;
  bool ended = false;
  asio::steady_timer wake;
};

// Whether the branch awaiting this was cancelled (the stream ends through another branch).
Task<bool> branch_cancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// Takes the audio as it arrives, also while a send is under way, so that the end of capture is
// seen at once even when the peer has stopped reading. From then on it is the end deadline:
// the last frame, the end marker and the service's "finished" all have `finish_timeout`.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<StreamOutcome> collect_audio(AudioReceiver& audio, AudioQueue& queue,
                                  const TranscriptSnapshot& snapshot,
                                  std::chrono::milliseconds finish_timeout) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  while (auto chunk = co_await audio.receive()) {
    append(queue.bytes, *chunk);
    while (auto waiting = audio.try_receive()) {
      append(queue.bytes, *waiting);
    }
    queue.wake.cancel();
  }
  if (!audio.is_closed()) {
    // The receive was cancelled: the stream is being dropped and its outcome is not used.
    co_return std::unexpected(ProtocolError{"cancelled"});
  }
  queue.ended = true;
  queue.wake.cancel();
  asio::steady_timer deadline(co_await asio::this_coro::executor, finish_timeout);
  const auto [ec] = co_await deadline.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    co_return std::unexpected(ProtocolError{ec.message()});
  }
  co_return StreamResult{snapshot, false};
}

// The audio side: frames of whatever has queued once it reaches the minimum size, the last
// frame and the end marker once capture has stopped; then it waits for the other branches.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<StreamOutcome> send_audio(SpeechSocket& socket, AudioQueue& queue) {
  bool marker_sent = false;
  for (;;) {
    const bool last = queue.ended && !queue.bytes.empty();
    if (queue.bytes.size() >= min_audio_frame_bytes || last) {
      if (auto sent = co_await send_frame(socket, queue.bytes); !sent) {
        co_return std::unexpected(ProtocolError{sent.error()});
      }
      continue;
    }
    if (queue.ended && !marker_sent) {
      if (auto sent = co_await socket.send_text(""); !sent) {
        co_return std::unexpected(ProtocolError{sent.error()});
      }
      marker_sent = true;
    }
    co_await queue.wake.async_wait(asio::as_tuple(asio::use_awaitable));
    if (co_await branch_cancelled()) {
      co_return std::unexpected(ProtocolError{"cancelled"});
    }
  }
}

// The response side: every text message folds into the snapshot; changes are published.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<StreamOutcome> read_responses(SpeechSocket& socket, TranscriptSnapshot& snapshot,
                                   const TranscriptPublisher& publisher) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  for (;;) {
    auto frame = co_await socket.receive();
    if (!frame) {
      co_return std::unexpected(ProtocolError{frame.error()});
    }
    if (frame->kind == IncomingFrame::Kind::closed) {
      co_return StreamResult{snapshot, false};
    }
    if (frame->kind != IncomingFrame::Kind::text) {
      continue;
    }
    const TranscriptSnapshot before = snapshot;
    const auto finished = apply_speech_response(frame->data, snapshot);
    if (!finished) {
      co_return std::unexpected(finished.error());
    }
    if (publisher && transcript_changed(before, snapshot)) {
      publisher(snapshot);
    }
    if (*finished) {
      co_return StreamResult{snapshot, true};
    }
  }
}

}  // namespace

// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
Task<StreamOutcome> stream_over_socket(SpeechSocket& socket, StreamConfig config,
                                       AudioReceiver& audio, TranscriptPublisher publisher,
                                       std::chrono::milliseconds finish_timeout) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  const std::string message = support::write_json_compact(stream_config_json(config));
  if (auto sent = co_await socket.send_text(message); !sent) {
    co_return std::unexpected(ProtocolError{sent.error()});
  }
  // Both sides work on one snapshot: the reader changes it only between suspension points,
  // and the executor never runs the two sides at once.
  TranscriptSnapshot snapshot;
  AudioQueue queue(co_await asio::this_coro::executor);
  auto collecting = collect_audio(audio, queue, snapshot, finish_timeout);
  auto sending = send_audio(socket, queue);
  auto reading = read_responses(socket, snapshot, publisher);
  auto ended = co_await (std::move(sending) || std::move(reading) || std::move(collecting));
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  co_return std::visit([](StreamOutcome& outcome) { return std::move(outcome); }, ended);
}

}  // namespace brisel::soniox
