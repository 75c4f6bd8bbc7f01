// The speech endpoint as a module of the development service: WebSocket upgrades to /speech are
// handed to the session pool, POST /__control/speech chooses how the sessions of the following
// grants behave, and with a certificate a listener of its own serves the endpoint over wss://.
#include <atomic>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "control_routes.hpp"
#include "router.hpp"
#include "service_state.hpp"
#include "speech/recognizer.hpp"
#include "speech/server.hpp"
#include "speech/session_choice.hpp"

namespace brisel::devservice::speech {
namespace {

constexpr std::string_view endpoint_path = "/speech";
// The rate the program streams at, and the acoustic model's own.
constexpr std::uint32_t kFreeSpeechRate = 16'000;

// What the module keeps while the service runs.
struct SpeechModule {
  explicit SpeechModule(std::string api_key)
      : pool(std::make_shared<SessionPool>(std::move(api_key))) {}
  ~SpeechModule() {
    if (secure) secure->stop();
    pool->stop();
  }
  SpeechModule(const SpeechModule&) = delete;
  SpeechModule& operator=(const SpeechModule&) = delete;

  std::shared_ptr<SessionPool> pool;
  std::unique_ptr<SpeechServer> secure;  // the wss:// listener, with a certificate
  std::atomic<std::uint64_t> choices{0};
  std::atomic<bool> model_ready{false};
  // Loads the free-speech model while the service starts, so that no dictation waits for it.
  // Declared last: the service's end waits for it first.
  std::jthread model_loading;
};

asio::awaitable<void> handed_over() { co_return; }

// A plain function (not a coroutine): the connection leaves the service's executor at once.
asio::awaitable<void> take_over(SpeechModule& module, beast::tcp_stream stream, Request request) {
  module.pool->serve(stream.release_socket(), nullptr, std::move(request));
  return handed_over();
}

Reply choose_sessions(SpeechModule& module, ServiceState& state, const Request& request) {
  const std::string script_name = "control-" + std::to_string(++module.choices);
  auto choice = read_session_choice(request.body(), script_name);
  if (!choice) {
    return json_reply(http::status::bad_request, Json{{"error", choice.error()}}.dump());
  }
  if (choice->script) module.pool->add_script(script_name, std::move(*choice->script));
  std::lock_guard lock(state.mutex);
  state.speech_query = choice->query;
  return json_reply(http::status::ok, Json{{"websocketUrl", state.websocket_url()}}.dump());
}

}  // namespace

void register_routes(Router& router, ServiceState& state) {
  // No fixed key: sessions accept the speech key of a grant, for the model it names.
  auto module = std::make_shared<SpeechModule>(std::string());
  module->pool->accept_grants([&state](std::string_view key) -> std::optional<GrantTerms> {
    std::lock_guard lock(state.mutex);
    const auto grant = state.speech_keys.find(key);
    if (grant == state.speech_keys.end()) return std::nullopt;
    return GrantTerms{grant->second};
  });
  // A dictation with nothing chosen gets the words spoken, so that the program works for any
  // sentence against this service.
  module->pool->recognise_free_speech();
  module->model_loading = std::jthread([raw = module.get()] {
    if (auto loaded = prepare_speech_recognition(kFreeSpeechRate); !loaded) {
      std::cerr << "speech: " << loaded.error() << "\n";
      return;
    }
    raw->model_ready = true;
  });
  if (const auto& certificate = state.config.certificate) {
    auto secure = SpeechServer::start(0, TlsFiles{certificate->chain, certificate->private_key},
                                      module->pool);
    if (!secure) throw std::runtime_error("speech endpoint: " + secure.error());
    state.speech_base_url =
        "wss://127.0.0.1:" + std::to_string((*secure)->port()) + std::string(endpoint_path);
    module->secure = std::move(*secure);
  }
  router.add_upgrade(std::string(endpoint_path),
                     [module](beast::tcp_stream stream, Request request) {
                       return take_over(*module, std::move(stream), std::move(request));
                     });
  // Whether free speech is answered without waiting for the model: {"modelReady": bool}.
  router.add(http::verb::post, "/__control/speech/model", std::string(kControlRoute),
             [module](const Request&, const PathParams&) {
               return json_reply(http::status::ok,
                                 Json{{"modelReady", module->model_ready.load()}}.dump());
             });
  router.add(http::verb::post, "/__control/speech", std::string(kControlRoute),
             [module, &state](const Request& request, const PathParams&) {
               return choose_sessions(*module, state, request);
             });
}

}  // namespace brisel::devservice::speech
