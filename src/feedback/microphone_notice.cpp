#include "feedback/microphone_notice.hpp"

#include "state/i18n.hpp"

namespace brisel::feedback {

std::optional<std::string> microphone_notice_text(const std::optional<MicrophoneNotice>& notice) {
  if (!notice) {
    return std::nullopt;
  }
  // The device's name is the sound server's (a USB product string, a Bluetooth name), in any
  // script: isolated, it keeps its own direction and leaves the sentence's order alone.
  const std::string device = state::isolate(notice->device);
  switch (notice->kind) {
    case MicrophoneNotice::Kind::fallback:
      return state::t_args("notice.micFallback", {{"device", device}});
    case MicrophoneNotice::Kind::lid_closed:
      return state::t("notice.micLidClosed");
    case MicrophoneNotice::Kind::no_sound:
      return state::t_args("notice.noSound", {{"device", device}});
    case MicrophoneNotice::Kind::disconnected:
      break;
  }
  return state::t("notice.micDisconnected");
}

}  // namespace brisel::feedback
