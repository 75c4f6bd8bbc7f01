/*
 * Drives stream_over_socket against a fake socket and checks which frames leave, when the stream
 * ends and what outcome it returns. Audio enters through a channel; the socket's on_sent hook
 * plays the service, looking at the frames sent so far and queueing answers. Stopping capture
 * closes the channel, which leads to the end marker, and a finished answer then confirms the
 * outcome. Hooks, limits and queued chunks must be set before the stream runs, because a run
 * blocks until the stream has ended.
 */
#include "soniox/speech_session.hpp"

#include <gtest/gtest.h>

#include <future>

#include "soniox/fake_speech_socket.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
using namespace std::chrono_literals;
using test::FakeSpeechSocket;
using Sent = FakeSpeechSocket::Sent;

// Shared by the streams here; the first test serialises it again to compare it with the bytes
// sent. At 16,000 samples of two bytes a second, 10 ms of mono audio is 320 bytes.
const StreamConfig config{"ws://127.0.0.1:1/", "key", "stt-rt", {"en"}, {}, {}, {}, 16'000};
constexpr const char* finished = R"({"finished":true})";

AudioChunk chunk(std::size_t bytes, std::uint8_t fill = 1) { return AudioChunk(bytes, fill); }

// One stream on a one-thread context, with the service played by the socket's hook.
struct Harness {
  FakeSpeechSocket socket;
  // The sending end. Emptying this optional is what tells the stream that the audio is over.
  std::optional<runtime::Sender<AudioChunk>> capture;
  std::optional<AudioReceiver> audio;
  // Counts the publisher's calls during run(); tests that start the stream themselves pass no
  // publisher and leave it at zero.
  int published = 0;
  // How long the stream may wait for the service once capture has stopped. Tests of that wait
  // shorten it before running.
  std::chrono::milliseconds finish_timeout = 6s;

  Harness() {
    auto [tx, rx] = runtime::make_channel<AudioChunk>();
    capture.emplace(std::move(tx));
    audio.emplace(std::move(rx));
  }

  // Destroys the sender. Chunks already queued still go out: 640 bytes followed by a stop give one
  // frame of 640 and then the end marker. A second call does nothing.
  void stop_capture() { capture.reset(); }

  StreamOutcome run() {
    asio::io_context context;
    TranscriptPublisher publisher = [this](const TranscriptSnapshot&) { ++published; };
    auto done = asio::co_spawn(
        context, stream_over_socket(socket, config, *audio, publisher, finish_timeout),
        asio::use_future);
    // Returns once no work is left on the context, so the future is ready below. The publisher and
    // the context are locals that the coroutine uses, and they outlive it for the same reason. A
    // stream that neither the service nor the test ends would block here.
    context.run();
    return done.get();
  }

  // Frame sizes after the configuration: binary frames as their size, text frames as "T:<text>".
  [[nodiscard]] std::vector<std::string> frames_after_config() const {
    std::vector<std::string> out;
    // Starts at 1 to skip the configuration. If nothing was sent the loop does not run and the
    // list is empty.
    for (std::size_t i = 1; i < socket.sent().size(); ++i) {
      const Sent& frame = socket.sent()[i];
      out.push_back(frame.text ? "T:" + frame.data : std::to_string(frame.data.size()));
    }
    return out;
  }
};

// The text flag matters: an empty binary frame is not the marker.
bool is_end_marker(const Sent& frame) { return frame.text && frame.data.empty(); }

TEST(SpeechSession, ConfigurationGoesFirstAsCompactJson) {
  Harness h;
  h.stop_capture();
  // The hook answers only after the end marker has gone out, so the outcome is confirmed after the
  // whole exchange.
  h.socket.on_sent = [](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (is_end_marker(sent.back())) s.answer(finished);
  };
  ASSERT_TRUE(h.run().has_value());
  ASSERT_FALSE(h.socket.sent().empty());
  EXPECT_TRUE(h.socket.sent()[0].text);
  EXPECT_EQ(h.socket.sent()[0].data, support::write_json_compact(stream_config_json(config)));
  EXPECT_EQ(h.frames_after_config(), (std::vector<std::string>{"T:"}));
}

struct FrameCase {
  const char* name;
  std::vector<std::size_t> queued_before_open;       // chunks waiting when the stream starts
  bool stopped_before_open;                          // capture already stopped then
  std::vector<std::size_t> after_first_audio_frame;  // chunks sent once the first frame left
  std::vector<std::string> expected;
};

class SpeechSessionFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(SpeechSessionFrames, CoalesceQueuedAudioAndEndWithTheMarker) {
  const FrameCase& c = GetParam();
  Harness h;
  for (auto bytes : c.queued_before_open) h.capture->send(chunk(bytes));
  if (c.stopped_before_open) h.stop_capture();
  // Lets the later chunks in only once. The second audio frame calls the hook again when capture
  // is already gone, and sending through the empty optional would be undefined.
  bool fed = false;
  h.socket.on_sent = [&](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (is_end_marker(sent.back())) {
      s.answer(finished);
    } else if (!sent.back().text && !fed) {
      fed = true;
      for (auto bytes : c.after_first_audio_frame) h.capture->send(chunk(bytes));
      // Where capture was stopped before the start this is a repeat without effect, and such cases
      // list no later chunks to send.
      h.stop_capture();
    }
  };
  const auto outcome = h.run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->confirmed);
  EXPECT_EQ(h.frames_after_config(), c.expected);
}

std::vector<std::size_t> repeated(std::size_t bytes, int times) {
  // Parentheses choose the count-and-value constructor: repeated(320, 40) is forty chunks of 320
  // bytes. Braces would make a list of two numbers.
  return std::vector<std::size_t>(static_cast<std::size_t>(times), bytes);
}

// The expected lists end with "T:", the end marker. Frames of 1000 and 640 bytes are under the
// minimum and go out only because capture has ended, and an empty buffer at the end adds no frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechSessionFrames,
    testing::Values(
        // 400 ms of audio in 10 ms chunks queued while the socket opened: one frame.
        FrameCase{"queued_400ms_is_one_frame", repeated(320, 40), false, {}, {"12800", "T:"}},
        FrameCase{"tail_of_1000_bytes", {1920}, false, {1000}, {"1920", "1000", "T:"}},
        FrameCase{"empty_buffer_at_the_end", {1920}, false, {}, {"1920", "T:"}},
        FrameCase{"no_audio_at_all", {}, true, {}, {"T:"}},
        FrameCase{"capture_stops_below_the_minimum", {640}, true, {}, {"640", "T:"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Starts the stream by hand instead of through run(), because the feeding timer has to live on the
// stream's own context.
TEST(SpeechSession, SmallChunksArrivingOneByOneFormFramesOfTheMinimum) {
  Harness h;
  int chunks = 0;
  h.capture->send(chunk(640));
  h.socket.on_sent = [&](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (is_end_marker(sent.back())) s.answer(finished);
  };
  // Feed one chunk each time the stream is waiting, from a timer on the same context.
  asio::io_context context;
  asio::steady_timer tick(context);
  // Each tick arms the next through this same object, so it must outlive the context's run below.
  std::function<void()> feed = [&] {
    tick.expires_after(1ms);
    tick.async_wait([&](auto) {
      // Ticks 1 to 8 each send a chunk, which with the one queued above makes nine; tick 9 stops
      // capture.
      if (++chunks < 9) {
        h.capture->send(chunk(640));
        feed();
      } else {
        h.stop_capture();
      }
    });
  };
  feed();
  auto done = asio::co_spawn(context, stream_over_socket(h.socket, config, *h.audio, {}, 6s),
                             asio::use_future);
  context.run();
  ASSERT_TRUE(done.get().has_value());
  std::size_t total = 0;
  const auto frames = h.frames_after_config();
  // Leaves out the last entry, the end marker. A text frame anywhere earlier would make stoul
  // throw and fail the test.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    const auto size = std::stoul(frames[i]);
    total += size;
    // The last audio frame is exempt, since it holds whatever was left when capture stopped. Three
    // chunks of 640 bytes just reach 1920.
    if (i + 2 < frames.size()) {
      EXPECT_GE(size, min_audio_frame_bytes);
    }
  }
  // Nothing is lost or sent twice, however the chunks were grouped: 5760 bytes in total.
  EXPECT_EQ(total, 9u * 640u);
  EXPECT_EQ(frames.back(), "T:");
}

// Capture is never stopped here, so only the service's answer can end the stream.
TEST(SpeechSession, FinishedBeforeTheEndOfAudioEndsAtOnce) {
  Harness h;
  h.capture->send(chunk(1920));
  h.socket.on_sent = [&](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (!sent.back().text) {
      h.capture->send(chunk(4000));  // never sent: the service has already finished
      s.answer(R"({"tokens":[{"text":"Done","is_final":true}],"finished":true})");
    }
  };
  const auto outcome = h.run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->confirmed);
  EXPECT_EQ(outcome->snapshot.final_text, "Done");
  // Neither the second chunk nor an end marker follows.
  EXPECT_EQ(h.frames_after_config(), (std::vector<std::string>{"1920"}));
}

TEST(SpeechSession, SilentServiceEndsAfterTheFinishTimeoutWithTheLatestTranscript) {
  Harness h;
  h.finish_timeout = 30ms;
  h.stop_capture();
  h.socket.on_sent = [](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    // One frame sent means the configuration has just left, so the transcript is queued once and
    // no finished answer follows it.
    if (sent.size() == 1)
      s.answer(R"({"tokens":[{"text":"so far","is_final":true},{"text":" p"}]})");
  };
  const auto outcome = h.run();
  ASSERT_TRUE(outcome.has_value());
  // Running out of time is a success without confirmation, and the unfinished text is kept beside
  // the final one.
  EXPECT_FALSE(outcome->confirmed);
  EXPECT_EQ(outcome->snapshot.final_text, "so far");
  EXPECT_EQ(outcome->snapshot.partial_text, " p");
}

TEST(SpeechSession, APeerThatStopsReadingCannotHoldTheEnd) {
  // The last frame never leaves: the end deadline, running since capture stopped, ends the
  // stream with what the service had sent.
  Harness h;
  h.finish_timeout = 30ms;
  // Keeps the audio frame from completing, so the stream cannot get as far as the end marker.
  h.socket.hang_binary_sends = true;
  h.capture->send(chunk(4000));
  h.stop_capture();
  h.socket.on_sent = [](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (sent.size() == 1) s.answer(R"({"tokens":[{"text":"so far","is_final":true}]})");
  };
  const auto outcome = h.run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->confirmed);
  EXPECT_EQ(outcome->snapshot.final_text, "so far");
  EXPECT_TRUE(h.frames_after_config().empty());  // neither the audio nor the end marker
}

TEST(SpeechSession, PublishesOnlyRealChanges) {
  Harness h;
  h.stop_capture();
  h.socket.on_sent = [](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (!is_end_marker(sent.back())) return;
    s.answer(R"({"tokens":[{"text":"a"}]})");
    s.answer(R"({"tokens":[{"text":"a"}],"other":1})");  // same effect: no event
    s.answer(R"({"tokens":[{"text":"a","is_final":true}]})");
    s.answer(finished);  // empties nothing that was not empty: no event
  };
  const auto outcome = h.run();
  ASSERT_TRUE(outcome.has_value());
  // One call for "a" as partial text and one when it turns final; the repeat and the finished
  // answer add none.
  EXPECT_EQ(h.published, 2);
}

struct EndCase {
  const char* name;
  // Runs once, right after the configuration has left and the "kept" transcript has been queued.
  std::function<void(FakeSpeechSocket&)> service;
  // Counts sends from 0 with the configuration first, so 1 is the first audio frame. Empty means
  // no send fails.
  std::optional<std::size_t> fail_send_at;
  std::variant<bool, SpeechError> expected;  // confirmed flag on success
};

class SpeechSessionEnds : public testing::TestWithParam<EndCase> {};

TEST_P(SpeechSessionEnds, AsTheServiceDecides) {
  const EndCase& c = GetParam();
  Harness h;
  // Enough for a frame at once, being above the minimum. Capture stays open, so the ending has to
  // come from the service or from a failed send.
  h.capture->send(chunk(2000));
  h.socket.fail_send_at = c.fail_send_at;
  h.socket.on_sent = [&](FakeSpeechSocket& s, const std::vector<Sent>& sent) {
    if (sent.size() == 1) {
      s.answer(R"({"tokens":[{"text":"kept","is_final":true}]})");
      c.service(s);
    }
  };
  const auto outcome = h.run();
  if (const auto* confirmed = std::get_if<bool>(&c.expected)) {
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->confirmed, *confirmed);
    // The final text received earlier survives an ending the service did not confirm.
    EXPECT_EQ(outcome->snapshot.final_text, "kept");
  } else {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), std::get<SpeechError>(c.expected));
  }
}

// A hang-up or a close frame before the finished answer is still a success, only unconfirmed. An
// error message, an unreadable message or a failed read or send gives an error in place of the
// transcript.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechSessionEnds,
    testing::Values(
        EndCase{"hang_up", [](FakeSpeechSocket& s) { s.hang_up(); }, {}, false},
        EndCase{"close_frame",
                [](FakeSpeechSocket& s) { s.answer_frame(IncomingFrame::Kind::closed); },
                {},
                false},
        EndCase{"binary_and_other_frames_ignored",
                [](FakeSpeechSocket& s) {
                  s.answer_frame(IncomingFrame::Kind::binary);
                  s.answer_frame(IncomingFrame::Kind::other);
                  s.answer(finished);
                },
                {},
                true},
        EndCase{"service_error",
                [](FakeSpeechSocket& s) {
                  s.answer(R"({"error_code":401,"error_message":"bad key"})");
                },
                {},
                SpeechError{ServiceError{401, "bad key"}}},
        EndCase{"unreadable_message",
                [](FakeSpeechSocket& s) { s.answer("{\"tokens\":[],\"tokens\":[]}"); },
                {},
                SpeechError{ProtocolError{"invalid response: duplicate key \"tokens\""}}},
        EndCase{"read_failure",
                [](FakeSpeechSocket& s) { s.fail_read("connection reset"); },
                {},
                SpeechError{ProtocolError{"connection reset"}}},
        EndCase{"audio_send_failure", [](FakeSpeechSocket&) {}, 1,
                SpeechError{ProtocolError{"broken pipe"}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(SpeechSession, ConfigurationSendFailureIsAProtocolError) {
  Harness h;
  // Fails the very first send, so no audio has left and the hook is not needed.
  h.socket.fail_send_at = 0;
  const auto outcome = h.run();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), SpeechError{ProtocolError{"broken pipe"}});
}

TEST(SpeechSession, CallerCanDropTheStreamWhileItWaits) {
  using namespace asio::experimental::awaitable_operators;
  Harness h;  // capture stays open and the service stays silent
  asio::io_context context;
  // The coroutine reads its captures through this lambda object, which therefore has to stay alive
  // until the context has run.
  auto race = [&]() -> runtime::Task<bool> {
    asio::steady_timer cancel(context, 20ms);
    auto stream = stream_over_socket(h.socket, config, *h.audio, {}, 6s);
    auto signal = cancel.async_wait(asio::use_awaitable);
    // Whichever finishes first cancels the other, and both must end before this resumes. Index 0
    // is the stream and 1 the timer, so true means the stream was dropped while waiting.
    auto winner = co_await (std::move(stream) || std::move(signal));
    co_return winner.index() == 1;
  };
  auto done = asio::co_spawn(context, race(), asio::use_future);
  // Returns only if the cancelled stream really ends; one that ignored cancellation would keep the
  // test waiting here.
  context.run();
  EXPECT_TRUE(done.get());
}

}  // namespace
}  // namespace brisel::soniox
