#include "speech/session.hpp"

#include <poll.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cerrno>
#include <set>
#include <span>
#include <thread>

#include "speech/config_check.hpp"
#include "speech/recognizer.hpp"
#include "support/json.hpp"

namespace brisel::devservice::speech {
namespace {

namespace asio = runtime::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

// The smallest audio frame a client sends (60 ms of 16 kHz mono 16-bit audio), the last aside.
constexpr std::size_t kMinAudioFrame = 1'920;

// The language the recogniser hears.
constexpr std::string_view spoken_language = "en";

// Why a session stops early; carries the outcome for the record.
struct SessionEnd {
  std::string outcome;
};

template <class Stream>
class Session {
 public:
  Session(Stream& stream, const SessionSettings& settings) : ws_(stream), settings_(settings) {}

  SessionRecord run(std::optional<UpgradeRequest> upgrade) {
    try {
      serve(std::move(upgrade));
    } catch (const SessionEnd& end) {
      record_.outcome = end.outcome;
    } catch (const boost::system::system_error& e) {
      record_.outcome = "connection: " + e.code().message();
    }
    return std::move(record_);
  }

 private:
  void serve(std::optional<UpgradeRequest> upgrade) {
    UpgradeRequest request;
    if (upgrade) {
      request = std::move(*upgrade);
    } else {
      beast::flat_buffer buffer;
      http::read(ws_.next_layer(), buffer, request);
    }
    record_.target = std::string(request.target());
    record_.authorization = std::string(request[http::field::authorization]);
    static const Scripts no_scripts;
    auto plan =
        plan_from_target(record_.target, settings_.scripts ? *settings_.scripts : no_scripts);
    if (!plan) refuse(http::status::bad_request, plan.error());
    plan_ = std::move(*plan);
    if (plan_.fault == SessionPlan::Fault::no_upgrade) hold_without_answer();
    if (!websocket::is_upgrade(request)) refuse(http::status::bad_request, "not an upgrade");
    check_key();
    ws_.accept(request);
    receive_configuration();
    receive_audio();
  }

  void check_key() {
    constexpr std::string_view prefix = "Bearer ";
    const std::string_view authorization = record_.authorization;
    if (settings_.grant_of) {
      if (authorization.starts_with(prefix)) {
        grant_ = settings_.grant_of(authorization.substr(prefix.size()));
      }
      if (!grant_) refuse(http::status::unauthorized, "invalid API key");
    } else if (authorization != "Bearer " + settings_.api_key) {
      refuse(http::status::unauthorized, "invalid API key");
    }
  }

  // The stream must ask for what its grant allows.
  void check_against_grant() {
    if (!grant_) return;
    if (settings_of_stream_.model != grant_->model) {
      fail_with(400, "model \"" + settings_of_stream_.model + "\" is not the granted model");
    }
    if (settings_of_stream_.sample_rate > grant_->max_sample_rate) {
      fail_with(400, "sample_rate " + std::to_string(settings_of_stream_.sample_rate) +
                         " is above the granted " + std::to_string(grant_->max_sample_rate));
    }
  }

  [[noreturn]] void refuse(http::status status, const std::string& why) {
    http::response<http::string_body> response(status, 11);
    response.set(http::field::content_type, "text/plain");
    response.body() = why;
    response.prepare_payload();
    http::write(ws_.next_layer(), response);
    throw SessionEnd{"refused: " + why};
  }

  [[noreturn]] void hold_without_answer() {
    char byte = 0;
    error_code ec;
    while (!ec) {
      beast::get_lowest_layer(ws_).read_some(asio::buffer(&byte, 1), ec);
    }
    throw SessionEnd{"never upgraded"};
  }

  void send(const std::string& text) {
    if (plan_.delay.count() > 0) std::this_thread::sleep_for(plan_.delay);
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }

  [[noreturn]] void fail_with(std::uint64_t code, const std::string& message) {
    support::Json error = support::Json::object();
    error["error_code"] = code;
    error["error_message"] = message;
    send(support::write_json_compact(error));
    close_quietly();
    throw SessionEnd{"error " + std::to_string(code) + ": " + message};
  }

  void receive_configuration() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    record_.configuration = beast::buffers_to_string(buffer.data());
    if (!ws_.got_text()) fail_with(400, "the configuration must be a text frame");
    auto checked = check_configuration(record_.configuration);
    if (!checked) fail_with(400, checked.error());
    settings_of_stream_ = *checked;
    check_against_grant();
    if (plan_.fault == SessionPlan::Fault::error) fail_with(plan_.error_code, plan_.error_message);
    run_steps(ScriptStep::On::config);
    if (plan_.fault == SessionPlan::Fault::stall && plan_.cut_after == 0) stall();
  }

  void receive_audio() {
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
      if (!ws_.got_text()) {
        take_audio(buffer);
        continue;
      }
      if (buffer.size() != 0) fail_with(400, "unexpected text frame during audio");
      record_.end_marker = true;
      finish();
      return;
    }
  }

  void take_audio(const beast::flat_buffer& buffer) {
    const auto bytes = beast::buffers_to_string(buffer.data());
    // Only the last frame before the end marker may be shorter than the minimum.
    if (short_frame_) {
      fail_with(400, "an audio frame of " + std::to_string(record_.audio_frames.back()) +
                         " bytes is below the minimum of " + std::to_string(kMinAudioFrame) +
                         " and was not the last");
    }
    short_frame_ = bytes.size() < kMinAudioFrame;
    record_.audio_frames.push_back(bytes.size());
    record_.audio_bytes += bytes.size();
    audio_ += bytes;
    if (plan_.fault == SessionPlan::Fault::cut && record_.audio_bytes >= plan_.cut_after) cut();
    if (plan_.fault == SessionPlan::Fault::reset && record_.audio_bytes >= plan_.cut_after) reset();
    run_steps(ScriptStep::On::audio);
    if (plan_.fault == SessionPlan::Fault::stall && record_.audio_bytes >= plan_.cut_after) stall();
  }

  void finish() {
    run_steps(ScriptStep::On::end);
    if (!plan_.words.empty()) {
      send_recognised(recognize_words(samples(), settings_of_stream_.sample_rate, plan_.words));
    } else if (settings_.free_speech && is_plain_plan()) {
      const auto heard = samples();
      if (holds_sound(heard)) {
        send_recognised(recognize_speech(heard, settings_of_stream_.sample_rate));
      }
    }
    if (plan_.script || plan_.fault == SessionPlan::Fault::no_finish) {
      wait_for_client();
    }
    send(R"({"finished":true})");
    close_quietly();
    throw SessionEnd{"finished"};
  }

  bool is_plain_plan() const {
    return !plan_.script && plan_.words.empty() && plan_.fault == SessionPlan::Fault::none;
  }

  // Whether the audio swings further than a quiet room does. Silence is not recognised: the
  // language model would make words of it.
  static bool holds_sound(std::span<const std::int16_t> samples) {
    if (samples.empty()) return false;
    const auto [low, high] = std::ranges::minmax(samples);
    constexpr int kQuietSwing = 1'000;  // of 65,535: about -36 dB below full scale
    return high - low > kQuietSwing;
  }

  // The audio received, as the 16-bit little-endian samples it carries.
  std::vector<std::int16_t> samples() const {
    std::vector<std::int16_t> samples(audio_.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto low = static_cast<std::uint8_t>(audio_[2 * i]);
      const auto high = static_cast<std::uint8_t>(audio_[2 * i + 1]);
      samples[i] = static_cast<std::int16_t>(low | (high << 8));
    }
    return samples;
  }

  // The words heard, as final tokens in the spoken language (US English). A stream that
  // translates gets them as its own translation when the target is English, and otherwise as
  // the original side followed by the stand-in translation "[<target>] <the words>".
  void send_recognised(const std::expected<std::vector<std::string>, std::string>& words) {
    if (!words) fail_with(500, words.error());
    const auto& target = settings_of_stream_.translation_target;
    const bool own_language = target && *target == spoken_language;
    support::Json tokens = support::Json::array();
    append_word_tokens(tokens, *words, spoken_language,
                       !target ? "" : (own_language ? "none" : "original"), "");
    if (target && !own_language) {
      append_word_tokens(tokens, *words, *target, "translation", "[" + *target + "]");
    }
    tokens.push_back(support::Json{{"text", "<fin>"}, {"is_final", true}});
    send(support::write_json_compact(support::Json{{"tokens", std::move(tokens)}}));
  }

  // One final token per word, spaced, after an optional first word; `status` empty leaves the
  // translation status out, as outside a translation.
  static void append_word_tokens(support::Json& tokens, const std::vector<std::string>& words,
                                 std::string_view language, std::string_view status,
                                 const std::string& first) {
    std::vector<std::string> all;
    if (!first.empty()) all.push_back(first);
    all.insert(all.end(), words.begin(), words.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      support::Json token = support::Json::object();
      token["text"] = (i ? " " : "") + all[i];
      token["is_final"] = true;
      token["language"] = std::string(language);
      if (!status.empty()) token["translation_status"] = std::string(status);
      tokens.push_back(std::move(token));
    }
  }

  // Steps of the script whose moment has come, each once.
  void run_steps(ScriptStep::On moment) {
    if (!plan_.script) return;
    for (std::size_t i = 0; i < plan_.script->size(); ++i) {
      const ScriptStep& step = (*plan_.script)[i];
      if (done_steps_.contains(i) || step.on != moment) continue;
      if (moment == ScriptStep::On::audio && record_.audio_bytes < step.audio_bytes) continue;
      done_steps_.insert(i);
      switch (step.action) {
        case ScriptStep::Action::send:
          send(step.text);
          break;
        case ScriptStep::Action::close:
          close_quietly();
          throw SessionEnd{"closed"};
        case ScriptStep::Action::cut:
          cut();
      }
    }
  }

  void close_quietly() {
    error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
  }

  [[noreturn]] void cut() {
    error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    throw SessionEnd{"cut"};
  }

  // Stops reading and never closes. The receive buffer is kept small, so that the client's sends
  // soon find the window shut, as with a peer that hangs. Ends when the pool stops (which shuts
  // the socket down) or the client leaves.
  [[noreturn]] void stall() {
    auto& socket = beast::get_lowest_layer(ws_);
    error_code ignored;
    socket.set_option(asio::socket_base::receive_buffer_size(4096), ignored);
    pollfd watch{socket.native_handle(), POLLRDHUP, 0};
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
    throw SessionEnd{"stalled"};
  }

  // Drops the connection with a TCP reset instead of an orderly close: with a zero linger time,
  // the close that ends every session (the pool's) sends the reset.
  [[noreturn]] void reset() {
    error_code ignored;
    beast::get_lowest_layer(ws_).set_option(asio::socket_base::linger(true, 0), ignored);
    throw SessionEnd{"reset"};
  }

  // A scripted session says "finished" only if its script does; it then waits for the
  // client to leave.
  [[noreturn]] void wait_for_client() {
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
    }
  }

  websocket::stream<Stream&> ws_;
  const SessionSettings& settings_;
  SessionPlan plan_;
  StreamSettings settings_of_stream_;
  SessionRecord record_;
  std::optional<GrantTerms> grant_;
  bool short_frame_ = false;
  std::string audio_;
  std::set<std::size_t> done_steps_;
};

}  // namespace

SessionRecord serve_speech_session(tcp::socket& socket, const SessionSettings& settings,
                                   std::optional<UpgradeRequest> upgrade) {
  return Session<tcp::socket>(socket, settings).run(std::move(upgrade));
}

SessionRecord serve_speech_session(asio::ssl::stream<tcp::socket&>& stream,
                                   const SessionSettings& settings) {
  error_code ec;
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) {
    SessionRecord record;
    record.outcome = "TLS handshake: " + ec.message();
    return record;
  }
  return Session<asio::ssl::stream<tcp::socket&>>(stream, settings).run(std::nullopt);
}

}  // namespace brisel::devservice::speech
