#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brisel::feedback {

// What a dictation tells about its microphone beside the overlay's pill. It is kept as what
// happened and worded where it is shown, so that a change of the UI language while it shows
// words it again in the new language.
struct MicrophoneNotice {
  enum class Kind : std::uint8_t { fallback, lid_closed, no_sound, disconnected };
  Kind kind = Kind::fallback;
  std::string device;  // the microphone that records, which a fallback and no sound name

  bool operator==(const MicrophoneNotice&) const = default;
};

// The notice in the current UI language; none for none.
std::optional<std::string> microphone_notice_text(const std::optional<MicrophoneNotice>& notice);

}  // namespace brisel::feedback
