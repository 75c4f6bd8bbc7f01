#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "backend/session_types.hpp"
#include "runtime/clock.hpp"
#include "soniox/transcript.hpp"
#include "state/dictation_kinds.hpp"
#include "text/pipeline.hpp"

// Everything that concerns a dictation reaches the controller as one of these messages, on one
// channel: key events, shortcuts, the tray and the pages, the controller's own timers, the level
// meter and the two background tasks of a dictation.
namespace brisel::controller {

// The modifier held with the dictation key: 0 none, 1 Shift, 2 Control (the Alt substitute when
// the hold key is the right Control key). Shift wins when both are held.
inline constexpr std::uint8_t modifier_none = 0;
inline constexpr std::uint8_t modifier_shift = 1;
inline constexpr std::uint8_t modifier_control = 2;

// What the stream session reports when the speech stream returned.
struct StreamResult {
  soniox::TranscriptSnapshot transcript;
  std::optional<backend::AiSession> ai_session;  // present when a grant was obtained
  bool end_confirmed = false;
  bool stream_translated = false;  // the service already translated
  bool operator==(const StreamResult&) const = default;
};
using StreamOutcomeValue = std::expected<StreamResult, backend::SessionError>;
using PipelineResultValue = std::expected<text::PipelineOutput, backend::SessionError>;

struct HoldDown {
  std::uint8_t modifier = modifier_none;
};
// A release carries the instant its listener saw it: a double tap is the user's two taps, however
// long the controller took to get to them (the microphone's start after the first tap comes
// between). None: the instant it is handled.
struct HoldUp {
  std::optional<runtime::MonotonicTime> seen;
};
struct ModifierAdded {
  std::uint8_t modifier = modifier_none;
};
struct OtherKey {};
struct Escape {};
struct Toggle {};
// A press on the floating bar: the application it remembered as frontmost, or explicitly none.
struct BarToggle {
  std::optional<state::AppContext> app;
};
struct Cancel {};
struct HoldThreshold {
  std::uint64_t generation = 0;
};
struct MaxDuration {
  std::uint64_t generation = 0;
};
struct TranscriptionTimeout {
  std::uint64_t generation = 0;
};
// Carries the idle generation, not the session generation.
struct IdleTimer {
  std::uint64_t generation = 0;
};
struct NoSoundCheck {
  std::uint64_t generation = 0;
};
struct DeviceLost {
  std::uint64_t generation = 0;
};
struct StreamOutcome {
  StreamOutcomeValue outcome;
  std::uint64_t generation = 0;
};
struct PipelineOutcome {
  PipelineResultValue result;
  std::uint64_t generation = 0;
};

using ControllerMessage =
    std::variant<HoldDown, HoldUp, ModifierAdded, OtherKey, Escape, Toggle, BarToggle, Cancel,
                 HoldThreshold, MaxDuration, TranscriptionTimeout, IdleTimer, NoSoundCheck,
                 DeviceLost, StreamOutcome, PipelineOutcome>;

}  // namespace brisel::controller
