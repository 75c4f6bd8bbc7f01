#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio_host/output_mixer.hpp"
#include "audio_host/pulse/connection.hpp"

namespace brisel::audio_host::pulse {

// Follows one sink's mute switch on a connection of its own: the server announces every change
// of the sink, and the switch is read after each. The callback runs on the connection's main
// loop thread.
class PulseMuteWatch final : public OutputWatch {
 public:
  // None when the server cannot be reached or refuses the subscription.
  static std::unique_ptr<PulseMuteWatch> start(std::uint32_t sink,
                                               std::function<void(bool muted)> on_change);
  ~PulseMuteWatch() override;
  PulseMuteWatch(const PulseMuteWatch&) = delete;
  PulseMuteWatch& operator=(const PulseMuteWatch&) = delete;

 private:
  PulseMuteWatch(std::shared_ptr<Connection> connection, std::uint32_t sink,
                 std::function<void(bool)> on_change);
  static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                       void* self);
  static void on_sink(pa_context* context, const pa_sink_info* info, int eol, void* self);

  std::shared_ptr<Connection> connection_;
  std::uint32_t sink_;
  std::function<void(bool)> on_change_;
  std::vector<pa_operation*> reads_;  // sink reads in flight; guarded by the connection's lock
};

}  // namespace brisel::audio_host::pulse
