#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/channel.hpp"
#include "soniox/speech_socket.hpp"

namespace brisel::soniox::test {

// A speech socket in memory: it records what the stream sends and lets the test play the
// service, answering from a hook that sees every sent frame.
class FakeSpeechSocket final : public SpeechSocket {
 public:
  struct Sent {
    bool text = false;
    std::string data;
  };
  using Incoming = std::expected<IncomingFrame, std::string>;

  FakeSpeechSocket() {
    auto [tx, rx] = runtime::make_channel<Incoming>();
    service_.emplace(std::move(tx));
    incoming_.emplace(std::move(rx));
  }

  // Called after each sent frame with everything sent so far.
  std::function<void(FakeSpeechSocket&, const std::vector<Sent>&)> on_sent;
  // The n-th send (0 = configuration) fails when set.
  std::optional<std::size_t> fail_send_at;
  // Binary sends never complete, as with a peer that stopped reading; only dropping the stream
  // ends them.
  bool hang_binary_sends = false;

  void answer(std::string text) {
    service_->send(IncomingFrame{IncomingFrame::Kind::text, std::move(text)});
  }
  void answer_frame(IncomingFrame::Kind kind) { service_->send(IncomingFrame{kind, {}}); }
  void fail_read(std::string error) { service_->send(std::unexpected(std::move(error))); }
  void hang_up() { service_.reset(); }

  [[nodiscard]] const std::vector<Sent>& sent() const { return sent_; }

  runtime::Task<std::expected<void, std::string>> send_text(std::string_view text) override {
    co_return record(Sent{true, std::string(text)});
  }
  runtime::Task<std::expected<void, std::string>> send_binary(
      std::span<const std::uint8_t> bytes) override {
    if (hang_binary_sends) {
      runtime::asio::steady_timer never(co_await runtime::asio::this_coro::executor,
                                        runtime::asio::steady_timer::time_point::max());
      co_await never.async_wait(runtime::asio::as_tuple(runtime::asio::use_awaitable));
      co_return std::unexpected("cancelled");
    }
    co_return record(Sent{false, std::string(bytes.begin(), bytes.end())});
  }
  runtime::Task<Incoming> receive() override {
    auto frame = co_await incoming_->receive();
    if (!frame) {
      co_return IncomingFrame{IncomingFrame::Kind::closed, {}};
    }
    co_return std::move(*frame);
  }

 private:
  std::expected<void, std::string> record(Sent frame) {
    if (fail_send_at && *fail_send_at == sent_.size()) {
      return std::unexpected("broken pipe");
    }
    sent_.push_back(std::move(frame));
    if (on_sent) {
      on_sent(*this, sent_);
    }
    return {};
  }

  std::vector<Sent> sent_;
  std::optional<runtime::Sender<Incoming>> service_;
  std::optional<runtime::Receiver<Incoming>> incoming_;
};

}  // namespace brisel::soniox::test
