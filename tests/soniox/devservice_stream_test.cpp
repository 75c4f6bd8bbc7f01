// The dictation path end to end on loopback: a grant from the development service, the speech
// stream to the WebSocket the grant names, with the key the grant carries, and the usage report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>

#include "auth/dictation_grant.hpp"
#include "backend/dictation.hpp"
#include "backend/service_fixture.hpp"
#include "soniox/stream_grant.hpp"
#include "support_code/speech_streaming.hpp"

namespace brisel::soniox {
namespace {

using support::Json;

// Serves both as the size of one second of silence to stream and as the divisor that turns a byte
// count back into seconds for the usage report, so a buffer of exactly this size is reported as
// 1.0 s. It has to agree with the 16'000 passed in config_of.
constexpr std::size_t bytes_per_second = 32'000;  // 16 kHz mono 16-bit

// Builds the stream settings from default settings, with the language hint fixed to English, and
// from the grant's own stream details. Tests that need a stream to deviate from its grant change
// the returned copy, so the grant stays intact for later streams.
StreamConfig config_of(const backend::DictationGrant& grant) {
  state::Settings settings = state::default_settings();
  settings.languageHints = {"en"};
  return build_stream_config(settings, stream_grant_from(grant), 16'000, std::nullopt, false);
}

// The first step waits for 3840 bytes, which is 0.12 s of audio, so any stream shorter than that
// never gets "Hello". The two end steps then give the rest of the text and the finished message.
// Tokens join without a separator, hence the leading space in " world", and the "<end>" marker
// must not show up in the transcript.
const Json hello_world_script = Json::parse(R"([
  {"on": "audio", "bytes": 3840,
   "send": {"tokens": [{"text": "Hello", "is_final": true, "language": "en"}]}},
  {"on": "end",
   "send": {"tokens": [{"text": " world", "is_final": true, "language": "en"},
                       {"text": "<end>", "is_final": true}]}},
  {"on": "end", "send": {"tokens": [], "finished": true}}
])");

// Signs a user in before each test and offers the two ends of a dictation around the stream
// itself: grant() first, report_usage() once the audio has been sent. What the service will do
// with a stream has to be chosen before grant() is called, because a grant keeps the choice that
// held when it was made.
class DevServiceStream : public test::ServiceFixture {
 protected:
  void SetUp() override {
    state::UserSummary user;
    user.userId = "dev-user";
    // A known balance for report_usage to subtract from; that helper dereferences the signed-in
    // user, so it needs one to be set. At one credit a minute, a one-second stream leaves about
    // 99.983.
    user.credit = 100;
    sign_in(service.issue_token(), user);
  }

  // Runs the request coroutine to its end and hands over the granted session. A failure is thrown
  // because the ASSERT macros work only in functions returning void; the test framework reports
  // the exception as a failure of the running test.
  backend::GrantedSession grant() {
    auto granted = test::run_task(auth::request_dictation_grant(access));
    if (!granted) throw std::runtime_error(backend::dictation_error_message(granted.error()));
    return std::move(*granted);
  }

  // Reports the audio as the stream session does and checks what the service charged.
  void report_usage(const backend::GrantedSession& granted, std::size_t audio_bytes) {
    const double seconds = static_cast<double>(audio_bytes) / bytes_per_second;
    // Read before the report, because reporting updates the balance held in auth and the charge is
    // checked as the difference between the two.
    const double credit_before = auth.copy().user->credit;
    test::run_task(auth::report_dictation_usage(shared_access, granted.ai_session(), seconds));
    const Json requests = service.requests();
    // Guards back() below, which is undefined on an empty list. A failed ASSERT leaves this helper
    // only; the calling test goes on.
    ASSERT_FALSE(requests.empty());
    // The finish request must be the last one the service received and must name this grant's
    // session, so nothing else may be requested between the report and this check.
    EXPECT_EQ(requests.back()["path"],
              "/desktop/dictation/sessions/" + granted.grant.sessionId + "/finish");
    // The price is one credit per 60 seconds: 32'000 bytes are 1 s and cost 1/60, about 0.0167.
    // The tolerance of 0.001 credit equals 0.06 s of audio, so a charge for the wrong length by
    // more than that fails.
    EXPECT_NEAR(auth.copy().user->credit, credit_before - seconds / 60, 1e-3);
  }
};

TEST_F(DevServiceStream, ScriptedSessionOnTheGrantsSocket) {
  const Json chosen = service.choose_speech({{"script", hello_world_script}});
  const backend::GrantedSession granted = grant();
  const std::string endpoint = "ws://127.0.0.1:" + std::to_string(service.port()) + "/speech";
  // The chosen behaviour travels inside the granted URL as a query, so the client follows it just
  // by connecting where the grant says. Without a choice the URL ends at /speech.
  EXPECT_EQ(granted.grant.websocketUrl, endpoint + "?script=control-1");
  EXPECT_EQ(chosen["websocketUrl"], granted.grant.websocketUrl);

  // Silence is enough here, since the script counts bytes and does not listen: 32'000 bytes pass
  // the 3840 its first step waits for.
  const AudioChunk audio(bytes_per_second, 0);
  const test::StreamRun result = test::stream_audio({}, config_of(granted.grant), audio);
  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  EXPECT_TRUE(result.outcome->confirmed);
  EXPECT_EQ(result.outcome->snapshot.final_text, "Hello world");
  report_usage(granted, audio.size());
}

// Speech made by espeak-ng, recognised by the service with a grammar of the chosen words. A
// stream that translates gets the words as their own translation when the target is the
// spoken language, and otherwise the stand-in translation beside the words said.
TEST_F(DevServiceStream, SpokenWordsOnTheGrantsSocket) {
  if (!test::has_program("espeak-ng") || !test::has_program("sox")) {
    GTEST_SKIP() << "espeak-ng and sox are needed";
  }
  const auto audio = test::spoken_pcm("close the door please");
  ASSERT_TRUE(audio.has_value());
  // The grammar also holds "open" and "window", which are not spoken, so the recogniser has to
  // tell the words apart. One choice covers the three grants made in the loop.
  service.choose_speech({{"words", {"open", "close", "the", "window", "door", "please"}}});
  const struct {
    std::optional<std::string> translate_to;
    std::string final_text;
    std::string source_final;
  } cases[] = {
      {std::nullopt, "close the door please", ""},
      {"en", "close the door please", "close the door please"},
      {"de", "[de] close the door please", "close the door please"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translate_to.value_or("no translation"));
    // A new grant for each case, because report_usage finishes the session it is given.
    const backend::GrantedSession granted = grant();
    StreamConfig config = config_of(granted.grant);
    // Set on the finished configuration; with nullopt the stream does not translate, and the
    // source text is expected to stay empty because the words said are then the final text
    // themselves.
    config.translation_target = c.translate_to;
    const test::StreamRun result = test::stream_audio({}, config, *audio);
    ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
    EXPECT_TRUE(result.outcome->confirmed);
    const TranscriptSnapshot& heard = result.outcome->snapshot;
    EXPECT_EQ(heard.final_text, c.final_text);
    EXPECT_EQ(heard.source_final, c.source_final);
    // Only the spoken side counts letters, once.
    EXPECT_EQ(heard.language_chars, (LanguageCounts{{"en", 18}}));
    report_usage(granted, audio->size());
  }
}

// Word error rate of what was heard against what was said: the fewest word substitutions,
// insertions and deletions that turn one into the other, over the number of words said.
std::pair<std::size_t, std::size_t> word_errors(const std::string& said, const std::string& heard) {
  // Brings both texts to the same form, so that only differing words count as errors: "Close the
  // door." becomes close, the, door.
  const auto words_of = [](const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
      // Apostrophes stay because they belong to words such as "don't". The parameter is unsigned
      // char since ispunct and tolower are undefined for negative values, which a plain char can
      // hold for bytes outside ASCII.
      std::erase_if(word, [](unsigned char c) { return std::ispunct(c) && c != '\''; });
      std::ranges::transform(word, word.begin(), [](unsigned char c) { return std::tolower(c); });
      // A piece made of punctuation alone, such as a lone dash, is empty by now and would
      // otherwise count as a word.
      if (!word.empty()) words.push_back(word);
    }
    return words;
  };
  const auto reference = words_of(said);
  const auto hypothesis = words_of(heard);
  // One row of the edit distance table is enough: row[j] is the cost of turning the said words
  // handled so far into the first j heard words. Before any said word that cost is j insertions,
  // hence 0, 1, 2 and so on.
  std::vector<std::size_t> row(hypothesis.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    // Keeps the previous row's value one column to the left, which the loop is about to overwrite
    // and which a match or substitution builds on.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
      const std::size_t above = row[j];
      // The candidates are a deletion, an insertion, and a match or substitution. For "close the
      // door" heard as "door", row[1] starts at 1, stays 1 after "close", becomes 2 after "the",
      // and stays 2 when "door" matches at no cost on a diagonal of 2.
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  // Returned as two counts and not as a ratio, so that callers can add up several sentences. With
  // nothing heard the row has a single cell, which holds the number of words said.
  return {row.back(), reference.size()};
}

TEST(WordErrors, CountsSubstitutionsInsertionsAndDeletions) {
  EXPECT_EQ(word_errors("close the door", "Close the door."), std::make_pair(0UL, 3UL));
  EXPECT_EQ(word_errors("close the door", "close a door"), std::make_pair(1UL, 3UL));
  // Insertions are measured against the three words said, not the five heard.
  EXPECT_EQ(word_errors("close the door", "close the red door please"), std::make_pair(2UL, 3UL));
  EXPECT_EQ(word_errors("close the door", "door"), std::make_pair(2UL, 3UL));
  EXPECT_EQ(word_errors("close the door", ""), std::make_pair(3UL, 3UL));
}

// With nothing chosen, the service recognises any sentence with the general English model. A
// synthetic voice is hard for that model: the bound says "most of it", not word for word.
TEST_F(DevServiceStream, FreeSpeechWhenNothingIsChosen) {
  if (!test::has_program("espeak-ng") || !test::has_program("sox")) {
    GTEST_SKIP() << "espeak-ng and sox are needed";
  }
  const std::vector<std::string> sentences = {
      "the weather is nice today so we will walk to the park",
      "please send the report to my manager before the meeting tomorrow",
      "i would like a cup of coffee with milk and sugar",
  };
  // The service loads its model as it starts, which under sanitizers on a busy machine takes
  // long enough for a waiting client to give up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  // Polls until the model is ready; the deadline turns a model that never loads into a failure
  // instead of a hang.
  while (!service.control_at("/__control/speech/model", Json::object())["modelReady"]) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the speech model did not load";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  SpeechClientOptions options;
  // Leaves the recogniser time to work through the audio after the last of it was sent; a stream
  // that runs out of this time ends unconfirmed.
  options.finish_timeout = std::chrono::seconds(60);
  std::size_t errors = 0;
  std::size_t said = 0;
  for (const std::string& sentence : sentences) {
    const auto audio = test::spoken_pcm(sentence);
    ASSERT_TRUE(audio.has_value());
    const backend::GrantedSession granted = grant();
    const test::StreamRun result = test::stream_audio(options, config_of(granted.grant), *audio);
    ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
    EXPECT_TRUE(result.outcome->confirmed);
    const std::string& heard = result.outcome->snapshot.final_text;
    EXPECT_FALSE(heard.empty()) << sentence;
    const auto [wrong, words] = word_errors(sentence, heard);
    std::cout << "said \"" << sentence << "\", heard \"" << heard << "\"\n";
    // Added up over the sentences, so longer ones weigh more. The sentences have 12, 11 and 11
    // words, 34 in all, and the bound of 0.8 lets through at most 27 errors.
    errors += wrong;
    said += words;
  }
  // Measured: 24 of 34 words wrong; silence or noise would be all 34.
  EXPECT_LE(static_cast<double>(errors) / static_cast<double>(said), 0.8);
}

// Each grant keeps the behaviour chosen when it was made, even when it streams later.
TEST_F(DevServiceStream, EachGrantStreamsAsChosenWhenGranted) {
  service.choose_speech({{"fault", "error"}, {"code", 429}, {"message", "too many streams"}});
  const backend::GrantedSession failing = grant();
  // An empty object clears the fault for later grants. The failing grant already exists and must
  // keep it.
  service.choose_speech(Json::object());
  const backend::GrantedSession plain = grant();

  const AudioChunk audio(8'000, 1);
  const test::StreamRun good = test::stream_audio({}, config_of(plain.grant), audio);
  ASSERT_TRUE(good.outcome.has_value()) << speech_error_detail(good.outcome.error());
  EXPECT_TRUE(good.outcome->confirmed);
  // The older grant streams last, after the choice was cleared and a plain stream succeeded, so a
  // service that looked only at its current choice would let it pass.
  const test::StreamRun bad = test::stream_audio({}, config_of(failing.grant), audio);
  ASSERT_FALSE(bad.outcome.has_value());
  EXPECT_EQ(bad.outcome.error(), (SpeechError{ServiceError{429, "too many streams"}}));
}

// The key is checked while the connection is upgraded, before any configuration is sent, so a
// wrong one shows as a ConnectError and not as an error sent by the speech service.
TEST_F(DevServiceStream, TheSocketDemandsTheGrantsKey) {
  StreamConfig config = config_of(grant().grant);
  config.api_key = "not-the-granted-key";
  const test::StreamRun result = test::stream_audio({}, config, AudioChunk(8'000, 1));
  ASSERT_FALSE(result.outcome.has_value());
  EXPECT_EQ(result.outcome.error(),
            (SpeechError{ConnectError{"the server declined the upgrade: HTTP 401"}}));
}

// Going beyond a grant with its own valid key is refused after the connection is made, as a
// ServiceError with code 400, unlike a wrong key, which never gets that far. The refusals must not
// use up the key either.
TEST_F(DevServiceStream, EachGrantHasAKeyOfItsOwnForWhatItGrants) {
  const backend::GrantedSession first = grant();
  const backend::GrantedSession second = grant();
  EXPECT_NE(first.grant.apiKey, second.grant.apiKey);
  const AudioChunk audio(8'000, 1);
  const struct {
    const char* name;
    std::function<void(StreamConfig&)> change;
    SpeechError error;
  } cases[] = {
      {"another model", [](StreamConfig& c) { c.model = "other-model"; },
       ServiceError{400, "model \"other-model\" is not the granted model"}},
      {"a higher rate", [](StreamConfig& c) { c.sample_rate = 48'000; },
       ServiceError{400, "sample_rate 48000 is above the granted 16000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one change does not carry over into the next.
    StreamConfig config = config_of(first.grant);
    c.change(config);
    const test::StreamRun refused = test::stream_audio({}, config, audio);
    ASSERT_FALSE(refused.outcome.has_value());
    EXPECT_EQ(refused.outcome.error(), c.error);
  }
  // Both keys still work: the second grant did not replace the first, and the refused streams did
  // not spend it.
  for (const auto* granted : {&first, &second}) {
    const test::StreamRun good = test::stream_audio({}, config_of(granted->grant), audio);
    ASSERT_TRUE(good.outcome.has_value()) << speech_error_detail(good.outcome.error());
  }
}

TEST_F(DevServiceStream, ChoicesAreCheckedAndResetClearsThem) {
  // In turn: an unknown fault, a word with a capital letter, an unknown script event, a negative
  // delay, a misspelt field name and a value that is not an object. The misspelt name shows that
  // unknown fields are refused and not silently ignored.
  for (const Json& bad : {Json{{"fault", "sometimes"}}, Json{{"words", {"Open"}}},
                          Json{{"script", {{{"on", "later"}}}}}, Json{{"delayMs", -1}},
                          Json{{"wrods", {"open"}}}, Json::array()}) {
    EXPECT_THROW(service.choose_speech(bad), std::runtime_error) << bad.dump();
  }
  // A valid choice comes first so that the reset has something to clear; otherwise the plain URL
  // expected below would prove nothing.
  service.choose_speech({{"words", {"open"}}, {"delayMs", 5}});
  service.control({{"action", "reset"}});
  sign_in(service.issue_token());
  EXPECT_EQ(grant().grant.websocketUrl,
            "ws://127.0.0.1:" + std::to_string(service.port()) + "/speech");
}

// Started with a certificate, the service names and serves a wss:// endpoint.
TEST(DevServiceSecureStream, GrantNamesTheTlsEndpoint) {
  // Checked before test_certificates() is called, since the certificates are made with openssl.
  if (!test::has_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  const auto& certificates = test::test_certificates();
  // A service of its own instead of the fixture's, because the certificate is given on the command
  // line when the service starts.
  const test::DevService service(
      {"--cert", certificates.chain(), "--private-key", certificates.key()});
  const auto client = backend::HttpClient::create(backend::backend_client_settings()).value();
  service.choose_speech({{"script", hello_world_script}});
  const auto grant = test::run_task(
      backend::send_grant_request(*client, service.base_url(), service.issue_token()));
  ASSERT_TRUE(grant.has_value()) << backend::backend_error_message(grant.error());
  EXPECT_TRUE(grant->websocketUrl.starts_with("wss://127.0.0.1:")) << grant->websocketUrl;
  EXPECT_TRUE(grant->websocketUrl.ends_with("/speech?script=control-1")) << grant->websocketUrl;

  SpeechClientOptions options;
  // The test's own authority is not in the system's store, so without this file the client would
  // refuse the connection.
  options.ca_file = certificates.ca();
  const test::StreamRun result =
      test::stream_audio(options, config_of(*grant), AudioChunk(bytes_per_second, 0));
  ASSERT_TRUE(result.outcome.has_value()) << speech_error_detail(result.outcome.error());
  EXPECT_EQ(result.outcome->snapshot.final_text, "Hello world");
}

}  // namespace
}  // namespace brisel::soniox
