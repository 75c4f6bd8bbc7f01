// End-to-end tests of the speech stream client against the speech side of the development
// service on loopback, over ws:// and over wss:// with a certificate authority made for the test.
#include <gtest/gtest.h>

#include <future>

#include "runtime/executor.hpp"
#include "soniox/speech_stream.hpp"
#include "speech/server.hpp"
#include "support_code/speech_streaming.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
namespace service = devservice::speech;
using namespace std::chrono_literals;

// Given to the server by start_service and to the client by config_for as its default, so a stream
// is let in unless a test passes another key.
constexpr const char* service_key = "speech-key-for-tests";

// A complete configuration for one address. Tests vary the URL and the key through the arguments
// and set anything else, such as a translation target, on the result.
StreamConfig config_for(std::string url, std::string key = service_key) {
  StreamConfig config;
  config.websocket_url = std::move(url);
  config.api_key = std::move(key);
  config.model = "stt-rt-test";
  config.language_hints = {"en"};
  config.sample_rate = 16'000;
  return config;
}

// Starts a server that accepts service_key and returns its owner. The scripts are stored by name,
// and a connection picks one with script=name in its URL. A failed start is thrown, since ASSERT
// cannot be used in a function that returns a value.
std::unique_ptr<service::SpeechServer> start_service(bool tls, service::Scripts scripts = {}) {
  service::ServerOptions options;
  options.api_key = service_key;
  options.scripts = std::move(scripts);
  if (tls)
    options.tls =
        service::TlsFiles{test::test_certificates().chain(), test::test_certificates().key()};
  auto server = service::SpeechServer::start(std::move(options));
  if (!server) throw std::runtime_error(server.error());
  return std::move(*server);
}

// The query tells the server how to treat this one connection: a script, a word list or a fault.
// The host is the numeric loopback address because the test certificate is made out to it and not
// to a name.
std::string url(const service::SpeechServer& server, bool tls, const std::string& query) {
  return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server.port()) +
         "/transcribe-websocket" + (query.empty() ? "" : "?" + query);
}

// A step that sends `text` when its event comes. `bytes` matters for audio steps, which wait for
// that much audio, and stays 0 for the others.
service::ScriptStep say(service::ScriptStep::On on, std::string text, std::size_t bytes = 0) {
  return {on, bytes, service::ScriptStep::Action::send, std::move(text)};
}

class SpeechClientTls : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests of this fixture can use
  // the certificates without checking again.
  void SetUp() override {
    if (!test::has_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  }
};

TEST_F(SpeechClientTls, ScriptedStreamWithTranslation) {
  using On = service::ScriptStep::On;
  // The first answer is a provisional "안", which the final "안녕" sent after 12'800 bytes must
  // replace and not extend. The first end step adds a space that is marked as neither original nor
  // translation, and the last one finishes the stream.
  auto server = start_service(
      true, {{"translate",
              {say(On::config,
                   R"({"tokens":[{"text":"안","language":"ko","translation_status":"original"}]})"),
               say(On::audio,
                   R"({"tokens":[{"text":"안녕","is_final":true,"language":"ko",)"
                   R"("translation_status":"original"},{"text":"Hello","is_final":true,)"
                   R"("language":"en","translation_status":"translation"}]})",
                   12'800),
               say(On::end, R"({"tokens":[{"text":" ","is_final":true,"language":"ko",)"
                            R"("translation_status":"none"},{"text":"<end>","is_final":true}]})"),
               say(On::end, R"({"tokens":[],"finished":true})")}}});
  SpeechClientOptions options;
  options.ca_file = test::test_certificates().ca();
  StreamConfig config = config_for(url(*server, true, "script=translate"));
  config.translation_target = "en";
  const AudioChunk audio(16'000, 7);
  const test::StreamRun result = test::stream_audio(options, config, audio, 320);

  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  EXPECT_TRUE(result.outcome->confirmed);
  const TranscriptSnapshot& snapshot = result.outcome->snapshot;
  // With translation on, the final text takes the translated tokens and the source text the
  // original ones. The space with status "none" belongs to both, which is why both end with one.
  EXPECT_EQ(snapshot.final_text, "Hello ");
  EXPECT_EQ(snapshot.source_final, "안녕 ");
  // Only the two final syllables spoken count: the provisional token, the space and the translated
  // "Hello" add nothing.
  EXPECT_EQ(snapshot.language_chars, (LanguageCounts{{"ko", 2}}));
  // Four answers are scripted, but the finishing one carries no tokens and so brings no new text
  // to publish.
  EXPECT_EQ(result.published, 3);

  // The client may return before the server has closed its side, so the record is waited for, at
  // most 5 s. The size is asserted before records[0] is read.
  const auto records = server->wait_for_sessions(1, 5s);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].authorization, std::string("Bearer ") + service_key);
  // Compared as text, so the configuration must arrive exactly as stream_config_json writes it,
  // field order included.
  EXPECT_EQ(records[0].configuration, support::write_json_compact(stream_config_json(config)));
  EXPECT_EQ(records[0].audio_bytes, audio.size());
  EXPECT_TRUE(records[0].end_marker);
  // The last frame is left out because it carries whatever remains and may be shorter than the
  // minimum. Writing the bound as i + 1 < size() also avoids the wrap-around that size() - 1 would
  // have on an empty list.
  for (std::size_t i = 0; i + 1 < records[0].audio_frames.size(); ++i) {
    EXPECT_GE(records[0].audio_frames[i], min_audio_frame_bytes);
  }
}

// Speech made by espeak-ng comes back as its words through the service's recogniser.
TEST_F(SpeechClientTls, RecognisesSpokenWords) {
  if (!test::has_program("espeak-ng") || !test::has_program("sox")) {
    GTEST_SKIP() << "espeak-ng and sox are needed";
  }
  const auto audio = test::spoken_pcm("open the window please");
  ASSERT_TRUE(audio.has_value());
  auto server = start_service(true);
  SpeechClientOptions options;
  options.ca_file = test::test_certificates().ca();
  // The word list also has "close" and "door", which are not spoken, so the recogniser has a real
  // choice to make.
  const test::StreamRun result = test::stream_audio(
      options, config_for(url(*server, true, "words=open,close,the,window,door,please")), *audio);
  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  EXPECT_TRUE(result.outcome->confirmed);
  EXPECT_EQ(result.outcome->snapshot.final_text, "open the window please");
  // 4 + 3 + 6 + 6 letters; the spaces between the words are not counted.
  EXPECT_EQ(result.outcome->snapshot.language_chars, (LanguageCounts{{"en", 19}}));
}

TEST_F(SpeechClientTls, RefusesAServerItCannotVerify) {
  auto server = start_service(true);
  // Not trusted: only the system's store.
  const test::StreamRun untrusted = test::stream_audio({}, config_for(url(*server, true, "")), {});
  ASSERT_FALSE(untrusted.outcome.has_value());
  ASSERT_TRUE(std::holds_alternative<ConnectError>(untrusted.outcome.error()));
  // The text is checked as well as the type, because a refused or timed-out connection is a
  // ConnectError too and would say nothing about the certificate.
  EXPECT_NE(
      std::get<ConnectError>(untrusted.outcome.error()).text.find("certificate verify failed"),
      std::string::npos);

  // Trusted, but the certificate is for 127.0.0.1 and not for this name.
  SpeechClientOptions options;
  options.ca_file = test::test_certificates().ca();
  const std::string by_name = "wss://localhost:" + std::to_string(server->port()) + "/";
  const test::StreamRun mismatch = test::stream_audio(options, config_for(by_name), {});
  ASSERT_FALSE(mismatch.outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<ConnectError>(mismatch.outcome.error()));
}

// One way a stream can go and how it must end. A bool in `expected` means the stream returns a
// transcript with that confirmed flag; a SpeechError means it fails with exactly that error.
// `name` becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct FaultCase {
  const char* name;
  std::string query;
  std::string key;
  std::variant<bool, SpeechError> expected;  // confirmed flag on success
};

class SpeechClientFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SpeechClientFaults, EndAsExpected) {
  const FaultCase& c = GetParam();
  auto server = start_service(false);
  SpeechClientOptions options;
  // Short enough that the cases that wait them out stay quick, long enough that a loaded
  // machine running sanitizer builds still connects and finishes in time.
  options.connect_timeout = 2s;
  // The never_finishes case waits this long and then ends unconfirmed, while slow_but_in_time,
  // with its 50 ms delay, stays well below it.
  options.finish_timeout = 1s;
  const test::StreamRun result =
      test::stream_audio(options, config_for(url(*server, false, c.query), c.key),
                         AudioChunk(8'000, 1), 4'000, c.query.find("cut") != std::string::npos);
  // The alternative held by `expected` decides which outcome is required, so a stream that fails
  // where a transcript was expected, or the reverse, stops at the ASSERT before the missing side
  // is read.
  if (const auto* confirmed = std::get_if<bool>(&c.expected)) {
    ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
    EXPECT_EQ(result.outcome->confirmed, *confirmed);
  } else {
    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error(), std::get<SpeechError>(c.expected));
  }
}

// Before the upgrade any trouble is a ConnectError. Once streaming, an error reported by the
// service is a ServiceError, but a missing finish or a cut connection still yields the transcript,
// only unconfirmed. The key with a line break must be turned down by the client itself, since in a
// request header it would end the line and start a header of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechClientFaults,
    testing::Values(FaultCase{"plain_finish", "", service_key, true},
                    FaultCase{
                        "wrong_key", "", "other-key",
                        SpeechError{ConnectError{"the server declined the upgrade: HTTP 401"}}},
                    FaultCase{"key_with_line_break", "", "a\r\nX-Injected: 1",
                              SpeechError{ConnectError{"invalid API key"}}},
                    FaultCase{"service_error", "fault=error&code=503&message=busy", service_key,
                              SpeechError{ServiceError{503, "busy"}}},
                    FaultCase{"never_finishes", "fault=no_finish", service_key, false},
                    FaultCase{"cut_mid_stream", "fault=cut&cut_after=4000", service_key, false},
                    FaultCase{"never_upgrades", "fault=no_upgrade", service_key,
                              SpeechError{ConnectError{"timed out"}}},
                    FaultCase{"slow_but_in_time", "delay_ms=50", service_key, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(SpeechClient, APeerThatStopsReadingEndsUnconfirmedWithTheTranscriptSoFar) {
  service::Scripts scripts;
  // Sent in answer to the configuration, before any audio is needed, so the text reaches the
  // client even though the server then stops reading.
  scripts["so-far"] = {
      say(service::ScriptStep::On::config, R"({"tokens":[{"text":"so far","is_final":true}]})")};
  auto server = start_service(false, std::move(scripts));
  SpeechClientOptions options;
  options.finish_timeout = 3s;
  // Far more audio than the socket buffers hold: the sends block on the peer, which has stopped
  // reading without closing. Capture has already stopped, so the end deadline runs from the
  // start and ends the stream instead of the send.
  const test::StreamRun result =
      test::stream_audio(options, config_for(url(*server, false, "script=so-far&fault=stall")),
                         AudioChunk(16 << 20, 1), 1 << 20);
  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  // Running out of time is not an error here: the text received so far is kept, and the flag tells
  // the caller that the service never confirmed it.
  EXPECT_FALSE(result.outcome->confirmed);
  EXPECT_EQ(result.outcome->snapshot.final_text, "so far");
}

// Uses the same 4000-byte point as cut_mid_stream but ends differently: a cut gives an unconfirmed
// transcript, a reset gives an error. Only the type is compared, not the wording.
TEST(SpeechClient, AConnectionResetIsAProtocolError) {
  auto server = start_service(false);
  const test::StreamRun result =
      test::stream_audio({}, config_for(url(*server, false, "fault=reset&cut_after=4000")),
                         AudioChunk(8'000, 1), 4'000, true);
  ASSERT_FALSE(result.outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<ProtocolError>(result.outcome.error()))
      << speech_error_detail(result.outcome.error());
}

TEST(SpeechClient, RefusedConnectionIsAConnectError) {
  // A port that was just free: nothing listens there.
  asio::io_context context;
  // Port 0 lets the system pick a free port. It has to be read before close(), because a closed
  // acceptor has no local endpoint to ask.
  asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = probe.local_endpoint().port();
  probe.close();
  const test::StreamRun result = test::stream_audio(
      {}, config_for("ws://127.0.0.1:" + std::to_string(port) + "/"), AudioChunk{});
  ASSERT_FALSE(result.outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<ConnectError>(result.outcome.error()));
}

TEST(SpeechClient, MalformedAndPlainRemoteAddressesNeverConnect) {
  for (const char* address : {"not a url", "ws://192.0.2.1/", "wss://host:99999/"}) {
    const test::StreamRun result = test::stream_audio({}, config_for(address), AudioChunk{});
    ASSERT_FALSE(result.outcome.has_value()) << address;
    EXPECT_TRUE(std::holds_alternative<ConnectError>(result.outcome.error())) << address;
  }
}

TEST(SpeechClient, CancellingTheStreamDropsTheConnection) {
  using namespace asio::experimental::awaitable_operators;
  auto server = start_service(false);
  runtime::Runtime runtime(2, 1);
  // `tx` lives until the test ends, which keeps the channel open. If it were dropped earlier, the
  // stream would see the end of the audio and could finish by itself before the timer fires.
  auto [tx, rx] = runtime::make_channel<AudioChunk>();
  tx.send(AudioChunk(4'000, 1));
  const SpeechStreamClient client;
  // Returns true when the timer won. The client is taken by reference, so it must outlive the
  // coroutine, which it does because the test blocks on the future; the configuration and the
  // receiver are moved in and belong to the coroutine.
  auto race = [](const SpeechStreamClient& c, StreamConfig config,
                 AudioReceiver audio) -> runtime::Task<bool> {
    // Long enough for the connection and the first chunk on a loaded two-core machine; the
    // stream itself never ends, since the audio channel stays open.
    asio::steady_timer cancel(co_await asio::this_coro::executor, 1s);
    auto streaming = c.run(std::move(config), std::move(audio), {});
    auto signal = cancel.async_wait(asio::use_awaitable);
    // The operator cancels the side that loses and waits for it to end, so the stream is gone by
    // the time the race returns. Index 1 is the timer; index 0 would mean that the stream ended
    // first.
    auto winner = co_await (std::move(streaming) || std::move(signal));
    co_return winner.index() == 1;
  };
  auto done = asio::co_spawn(runtime.executor(),
                             race(client, config_for(url(*server, false, "")), std::move(rx)),
                             asio::use_future);
  EXPECT_TRUE(done.get());
  // The service sees the connection go away.
  const auto records = server->wait_for_sessions(1, 5s);
  ASSERT_EQ(records.size(), 1u);
  // The chunk sent before the cancellation arrived whole, and the absent end marker tells a
  // dropped stream from one that was finished in the regular way.
  EXPECT_EQ(records[0].audio_bytes, 4'000u);
  EXPECT_FALSE(records[0].end_marker);
}

}  // namespace
}  // namespace brisel::soniox
