// End-to-end tests of the speech stream client against the speech side of the development
// service on loopback, over ws:// and over wss:// with a certificate authority made for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "runtime/executor.hpp"
#include "soniox/speech_stream.hpp"
#include "speechservice/server.hpp"
#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
namespace service = devservice::speech;
using namespace std::chrono_literals;

constexpr const char* service_key = "speech-key-for-tests";

bool has_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command line built only from fixed text and paths of the test's own folder.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A certificate authority and a server certificate for 127.0.0.1, made fresh for each test
// run; nothing secret is kept in the repository.
struct TestCertificates {
  test::TempDir dir;
  std::string ca() const { return (dir.path() / "ca.pem").string(); }
  std::string chain() const { return (dir.path() / "server.pem").string(); }
  std::string key() const { return (dir.path() / "server.key").string(); }

  bool make() {
    const std::string d = dir.path().string();
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n"
                                     "basicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage=serverAuth\n";
    return run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=brisel-test-ca -keyout "
               "'" +
               d + "/ca.key' -out '" + d + "/ca.pem'") &&
           run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout '" + d +
               "/server.key' -out '" + d + "/server.csr'") &&
           run("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
               "/ca.key' -CAcreateserial -days 2 -extfile '" + d + "/ext.cnf' -out '" + d +
               "/server.pem'");
  }
};

const TestCertificates& certificates() {
  static TestCertificates made;
  static const bool ok = made.make();
  if (!ok) throw std::runtime_error("openssl could not make the test certificates");
  return made;
}

StreamConfig config_for(std::string url, std::string key = service_key) {
  StreamConfig config;
  config.websocket_url = std::move(url);
  config.api_key = std::move(key);
  config.model = "stt-rt-test";
  config.language_hints = {"en"};
  config.sample_rate = 16'000;
  return config;
}

struct StreamRun {
  StreamOutcome outcome;
  int published = 0;
};

// Streams `audio` (sent in chunks of `chunk_bytes`, then the channel closes unless
// `keep_open`) through a client on a two-thread runtime.
StreamRun stream(const SpeechClientOptions& options, StreamConfig config, const AudioChunk& audio,
                 std::size_t chunk_bytes = 3'840, bool keep_open = false) {
  runtime::Runtime runtime(2, 1);
  auto [tx, rx] = runtime::make_channel<AudioChunk>();
  for (std::size_t at = 0; at < audio.size(); at += chunk_bytes) {
    const auto end = std::min(audio.size(), at + chunk_bytes);
    tx.send(AudioChunk(audio.begin() + static_cast<std::ptrdiff_t>(at),
                       audio.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  std::optional<runtime::Sender<AudioChunk>> capture(std::move(tx));
  if (!keep_open) capture.reset();
  auto published = std::make_shared<std::atomic<int>>(0);
  TranscriptPublisher publisher = [published](const TranscriptSnapshot&) { ++*published; };
  const SpeechStreamClient client(options);
  auto done = asio::co_spawn(runtime.executor(),
                             client.run(std::move(config), std::move(rx), std::move(publisher)),
                             asio::use_future);
  auto outcome = done.get();
  return {std::move(outcome), published->load()};
}

std::unique_ptr<service::SpeechServer> start_service(bool tls, service::Scripts scripts = {}) {
  service::ServerOptions options;
  options.api_key = service_key;
  options.scripts = std::move(scripts);
  if (tls) options.tls = service::TlsFiles{certificates().chain(), certificates().key()};
  auto server = service::SpeechServer::start(std::move(options));
  if (!server) throw std::runtime_error(server.error());
  return std::move(*server);
}

std::string url(const service::SpeechServer& server, bool tls, const std::string& query) {
  return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server.port()) +
         "/transcribe-websocket" + (query.empty() ? "" : "?" + query);
}

service::ScriptStep say(service::ScriptStep::On on, std::string text, std::size_t bytes = 0) {
  return {on, bytes, service::ScriptStep::Action::send, std::move(text)};
}

class SpeechClientTls : public testing::Test {
 protected:
  void SetUp() override {
    if (!has_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  }
};

TEST_F(SpeechClientTls, ScriptedStreamWithTranslation) {
  using On = service::ScriptStep::On;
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
  options.ca_file = certificates().ca();
  StreamConfig config = config_for(url(*server, true, "script=translate"));
  config.translation_target = "en";
  const AudioChunk audio(16'000, 7);
  const StreamRun result = stream(options, config, audio, 320);

  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  EXPECT_TRUE(result.outcome->confirmed);
  const TranscriptSnapshot& snapshot = result.outcome->snapshot;
  EXPECT_EQ(snapshot.final_text, "Hello ");
  EXPECT_EQ(snapshot.source_final, "안녕 ");
  EXPECT_EQ(snapshot.language_chars, (LanguageCounts{{"ko", 2}}));
  EXPECT_EQ(result.published, 3);

  const auto records = server->wait_for_sessions(1, 5s);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].authorization, std::string("Bearer ") + service_key);
  EXPECT_EQ(records[0].configuration, support::write_json_compact(stream_config_json(config)));
  EXPECT_EQ(records[0].audio_bytes, audio.size());
  EXPECT_TRUE(records[0].end_marker);
  for (std::size_t i = 0; i + 1 < records[0].audio_frames.size(); ++i) {
    EXPECT_GE(records[0].audio_frames[i], min_audio_frame_bytes);
  }
}

// Speech made by espeak-ng comes back as its words through the service's recogniser.
TEST_F(SpeechClientTls, RecognisesSpokenWords) {
  if (!has_program("espeak-ng") || !has_program("sox")) {
    GTEST_SKIP() << "espeak-ng and sox are needed";
  }
  const test::TempDir dir;
  const std::string wav = (dir.path() / "speech.wav").string();
  const std::string raw = (dir.path() / "speech.raw").string();
  ASSERT_TRUE(run("espeak-ng -w '" + wav + "' 'open the window please'"));
  ASSERT_TRUE(run("sox '" + wav + "' -r 16000 -c 1 -b 16 -e signed-integer -L '" + raw + "'"));
  const auto pcm = support::read_file(raw);
  ASSERT_TRUE(pcm.has_value());

  auto server = start_service(true);
  SpeechClientOptions options;
  options.ca_file = certificates().ca();
  const AudioChunk audio(pcm->begin(), pcm->end());
  const StreamRun result = stream(
      options, config_for(url(*server, true, "words=open,close,the,window,door,please")), audio);
  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  EXPECT_TRUE(result.outcome->confirmed);
  EXPECT_EQ(result.outcome->snapshot.final_text, "open the window please");
  EXPECT_EQ(result.outcome->snapshot.language_chars, (LanguageCounts{{"en", 19}}));
}

TEST_F(SpeechClientTls, RefusesAServerItCannotVerify) {
  auto server = start_service(true);
  // Not trusted: only the system's store.
  const StreamRun untrusted = stream({}, config_for(url(*server, true, "")), {});
  ASSERT_FALSE(untrusted.outcome.has_value());
  ASSERT_TRUE(std::holds_alternative<ConnectError>(untrusted.outcome.error()));
  EXPECT_NE(
      std::get<ConnectError>(untrusted.outcome.error()).text.find("certificate verify failed"),
      std::string::npos);

  // Trusted, but the certificate is for 127.0.0.1 and not for this name.
  SpeechClientOptions options;
  options.ca_file = certificates().ca();
  const std::string by_name = "wss://localhost:" + std::to_string(server->port()) + "/";
  const StreamRun mismatch = stream(options, config_for(by_name), {});
  ASSERT_FALSE(mismatch.outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<ConnectError>(mismatch.outcome.error()));
}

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
  options.connect_timeout = 300ms;
  options.finish_timeout = 200ms;
  const StreamRun result =
      stream(options, config_for(url(*server, false, c.query), c.key), AudioChunk(8'000, 1), 4'000,
             c.query.find("cut") != std::string::npos);
  if (const auto* confirmed = std::get_if<bool>(&c.expected)) {
    ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
    EXPECT_EQ(result.outcome->confirmed, *confirmed);
  } else {
    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error(), std::get<SpeechError>(c.expected));
  }
}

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

TEST(SpeechClient, RefusedConnectionIsAConnectError) {
  // A port that was just free: nothing listens there.
  asio::io_context context;
  asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = probe.local_endpoint().port();
  probe.close();
  const StreamRun result =
      stream({}, config_for("ws://127.0.0.1:" + std::to_string(port) + "/"), AudioChunk{});
  ASSERT_FALSE(result.outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<ConnectError>(result.outcome.error()));
}

TEST(SpeechClient, MalformedAndPlainRemoteAddressesNeverConnect) {
  for (const char* address : {"not a url", "ws://192.0.2.1/", "wss://host:99999/"}) {
    const StreamRun result = stream({}, config_for(address), AudioChunk{});
    ASSERT_FALSE(result.outcome.has_value()) << address;
    EXPECT_TRUE(std::holds_alternative<ConnectError>(result.outcome.error())) << address;
  }
}

TEST(SpeechClient, CancellingTheStreamDropsTheConnection) {
  using namespace asio::experimental::awaitable_operators;
  auto server = start_service(false);
  runtime::Runtime runtime(2, 1);
  auto [tx, rx] = runtime::make_channel<AudioChunk>();
  tx.send(AudioChunk(4'000, 1));
  const SpeechStreamClient client;
  auto race = [](const SpeechStreamClient& c, StreamConfig config,
                 AudioReceiver audio) -> runtime::Task<bool> {
    asio::steady_timer cancel(co_await asio::this_coro::executor, 200ms);
    auto streaming = c.run(std::move(config), std::move(audio), {});
    auto signal = cancel.async_wait(asio::use_awaitable);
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
  EXPECT_EQ(records[0].audio_bytes, 4'000u);
  EXPECT_FALSE(records[0].end_marker);
}

}  // namespace
}  // namespace brisel::soniox
