/*
 * Runs a speech stream from configuration to outcome. run_speech_stream makes a client with
 * default options, whose run starts run_on_strand on a new strand; that checks the request, opens
 * the socket and hands it to stream_over_socket. Faults before the session begins come back as
 * ConnectError, and later outcomes pass through unchanged.
 */
#include "soniox/speech_stream.hpp"

#include <utility>

#include "soniox/speech_connection.hpp"

namespace brisel::soniox {
namespace {

namespace asio = runtime::asio;
using runtime::Task;

// Address and key are both checked before a socket is opened, so a fault in either causes no
// network traffic.
std::expected<SpeechRequest, SpeechError> prepare_request(const StreamConfig& config) {
  auto endpoint = parse_speech_url(config.websocket_url);
  if (!endpoint) {
    return std::unexpected(ConnectError{endpoint.error()});
  }
  auto authorization = bearer_authorization(config.api_key);
  if (!authorization) {
    return std::unexpected(ConnectError{authorization.error()});
  }
  return SpeechRequest{std::move(*endpoint), std::move(*authorization)};
}

Task<StreamOutcome> run_on_strand(StreamConfig config, AudioReceiver audio,
                                  TranscriptPublisher publisher, SpeechClientOptions options) {
  // This only reads config, which is still needed whole for the session and is moved there last.
  auto request = prepare_request(config);
  if (!request) {
    co_return std::unexpected(request.error());
  }
  auto connecting = connect_speech_socket(std::move(*request),
                                          ConnectOptions{options.connect_timeout, options.ca_file});
  auto socket = co_await std::move(connecting);
  if (!socket) {
    co_return std::unexpected(ConnectError{socket.error()});
  }
  // The session refers to the socket and audio without owning them. Both live in this coroutine's
  // frame, which stays until the session has been awaited.
  auto session = stream_over_socket(**socket, std::move(config), audio, std::move(publisher),
                                    options.finish_timeout);
  co_return co_await std::move(session);
}

}  // namespace

SpeechStreamClient::SpeechStreamClient(SpeechClientOptions options)
    : options_(std::move(options)) {}

Task<StreamOutcome> SpeechStreamClient::run(StreamConfig config, AudioReceiver audio,
                                            TranscriptPublisher publisher) const {
  // The sender and the reader of a stream share its socket and its snapshot, so the stream
  // runs on a strand of its own whatever executor the caller uses.
  const auto executor = co_await asio::this_coro::executor;
  const auto strand = asio::make_strand(executor);
  auto stream = run_on_strand(std::move(config), std::move(audio), std::move(publisher), options_);
  // The stream runs on the strand while this coroutine waits, then resumes on the caller's own
  // executor.
  auto running = asio::co_spawn(strand, std::move(stream), asio::use_awaitable);
  co_return co_await std::move(running);
}

Task<StreamOutcome> run_speech_stream(StreamConfig config, AudioReceiver audio,
                                      TranscriptPublisher publisher) {
  const SpeechClientOptions options;
  // The client must outlive the await below, because run reads options_ through it only once it
  // has been started.
  const SpeechStreamClient client(options);
  auto stream = client.run(std::move(config), std::move(audio), std::move(publisher));
  co_return co_await std::move(stream);
}

}  // namespace brisel::soniox
