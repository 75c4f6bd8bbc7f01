#include "audio/capture.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "audio/open_input_stream.hpp"
#include "state/i18n.hpp"
#include "support/log.hpp"

namespace brisel::audio {
namespace {

constexpr std::size_t kCaptureStackSize = 2 * 1024 * 1024;

using CaptureAnswer = std::expected<StartedCapture, std::string>;

struct CaptureThreadInputs {
  std::shared_ptr<audio_host::AudioHost> host;
  std::optional<std::string> device_name;
  std::shared_ptr<CaptureCells> cells;
  AudioSender audio;
  runtime::Sender<CaptureAnswer> answer;
  runtime::Receiver<StopSignal> stop;
};

// Returns on the stop signal, or when the stop channel has no sender left.
void wait_for_stop(runtime::Receiver<StopSignal>& stop) {
  while (!stop.receive_for(std::chrono::hours(1))) {
    if (stop.is_closed()) {
      return;
    }
  }
}

std::string reason_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Opens the device, answers, and holds the stream until told to stop. The answer's sender is
// released right after answering.
void hold_capture(CaptureThreadInputs& inputs,
                  std::optional<runtime::Sender<CaptureAnswer>>& answer) {
  auto opened =
      open_input_stream(*inputs.host, inputs.device_name, inputs.cells, std::move(inputs.audio));
  if (!opened) {
    static_cast<void>(answer->send(std::unexpected(std::move(opened.error()))));
    answer.reset();
    return;
  }
  // After a timeout nobody listens any more; the stop channel then has no sender either, so
  // the stream is released at once below.
  static_cast<void>(answer->send(opened->started));
  answer.reset();
  wait_for_stop(inputs.stop);
  opened->stream.reset();
}

// The body of "brisel-audio". An exception is this capture's failure, never the program's end:
// before the answer it becomes the answer, afterwards the device counts as lost, which ends
// the recording as a lost microphone does.
void run_capture_thread(CaptureThreadInputs inputs) {
  std::optional<runtime::Sender<CaptureAnswer>> answer(std::move(inputs.answer));
  try {
    hold_capture(inputs, answer);
  } catch (...) {
    const std::string reason = reason_of(std::current_exception());
    support::log_line("audio capture failed: " + reason);
    if (answer) {
      static_cast<void>(
          answer->send(std::unexpected(state::t_args("error.micStart", {{"error", reason}}))));
    } else {
      inputs.cells->device_lost.store(true);
    }
  }
}

}  // namespace

CaptureHandle::CaptureHandle(runtime::Sender<StopSignal> stop, std::string device_name,
                             std::shared_ptr<CaptureCells> cells, NativeThread thread,
                             std::uint32_t sample_rate, bool fallback)
    : stop_(std::move(stop)),
      device_name_(std::move(device_name)),
      cells_(std::move(cells)),
      thread_(std::move(thread)),
      sample_rate_(sample_rate),
      fallback_(fallback) {}

// A moved-from handle has nothing left to stop.
CaptureHandle::CaptureHandle(CaptureHandle&& other) noexcept
    : stop_(std::exchange(other.stop_, std::nullopt)),
      device_name_(std::move(other.device_name_)),
      cells_(std::move(other.cells_)),
      thread_(std::move(other.thread_)),
      sample_rate_(other.sample_rate_),
      fallback_(other.fallback_) {}

CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
  if (this != &other) {
    stop();
    stop_ = std::exchange(other.stop_, std::nullopt);
    device_name_ = std::move(other.device_name_);
    cells_ = std::move(other.cells_);
    thread_ = std::move(other.thread_);
    sample_rate_ = other.sample_rate_;
    fallback_ = other.fallback_;
  }
  return *this;
}

void CaptureHandle::stop() {
  if (stop_) {
    static_cast<void>(stop_->send(StopSignal{}));
    stop_.reset();
  }
  thread_.join();
}

std::expected<CaptureHandle, std::string> start_capture(std::shared_ptr<audio_host::AudioHost> host,
                                                        std::optional<std::string> device_name,
                                                        AudioSender sender,
                                                        std::chrono::milliseconds start_limit) {
  auto [answer_sender, answer_receiver] = runtime::make_channel<CaptureAnswer>();
  auto [stop_sender, stop_receiver] = runtime::make_channel<StopSignal>();
  auto cells = std::make_shared<CaptureCells>();

  auto thread =
      NativeThread::start("brisel-audio", kCaptureStackSize,
                          [inputs = CaptureThreadInputs{
                               std::move(host), std::move(device_name), cells, std::move(sender),
                               std::move(answer_sender), std::move(stop_receiver)}]() mutable {
                            run_capture_thread(std::move(inputs));
                          });
  if (!thread) {
    return std::unexpected(thread.error());
  }

  auto answer = answer_receiver.receive_for(start_limit);
  if (!answer) {
    // Too late, or the thread ended without answering. A thread that opens its stream later
    // finds nobody to answer and no stop sender, and releases the stream at once.
    thread->detach();
    return std::unexpected(state::t("error.micTimeout"));
  }
  if (!*answer) {
    return std::unexpected(std::move(answer->error()));
  }
  return CaptureHandle(std::move(stop_sender), std::move((*answer)->device_name), std::move(cells),
                       std::move(*thread), (*answer)->sample_rate, (*answer)->fallback);
}

}  // namespace brisel::audio
