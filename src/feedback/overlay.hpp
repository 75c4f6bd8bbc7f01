#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feedback/briselbar.hpp"
#include "feedback/microphone_notice.hpp"
#include "feedback/window_host.hpp"
#include "runtime/scheduler.hpp"
#include "state/dictation_kinds.hpp"
#include "state/feedback_state.hpp"
#include "state/overlay_phase.hpp"
#include "state/settings.hpp"

namespace brisel::feedback {

inline constexpr std::string_view overlay_window = "overlay";

// The step of the work the overlay shows while processing.
enum class ProcessingStep : std::uint8_t { transcribing, polishing, translating, thinking };

// The name the overlay page reads: "transcribing", "polishing", "translating" or "thinking".
std::string_view processing_step_name(ProcessingStep step);

// What the overlay page shows. Field order is the order of the JSON members.
struct OverlayState {
  state::OverlayPhase phase = state::OverlayPhase::idle;
  std::optional<state::TriggerMode> mode;  // while listening
  std::optional<std::string> message;      // the text of an error or a notice
  std::optional<std::string> keyLabel;
  std::optional<state::DictationTask> task;
  std::optional<std::string> badge;
  std::optional<std::string> notice;
  std::optional<ProcessingStep> detail;
  bool operator==(const OverlayState&) const = default;
};

// The compact JSON object with all eight members; absent ones are null.
std::string write_overlay_state_json(const OverlayState& state);

// Where the overlay window goes in a monitor's work area, in physical pixels.
platform::PhysicalPosition overlay_placement(state::OverlayPosition position,
                                             const platform::Monitor& monitor,
                                             platform::PhysicalSize window);

// The overlay window: its state event, the phase it stores, its placement and visibility.
class Overlay : public std::enable_shared_from_this<Overlay> {
 public:
  struct Services {
    WindowHost& host;
    state::FeedbackState& app;
    feedback::Briselbar& bar;
    runtime::Scheduler& scheduler;
  };

  static std::shared_ptr<Overlay> create(Services services);

  // Stores the phase, then sends the state to the pages.
  void set_overlay_state(const OverlayState& state);
  // Sends the state without storing the phase.
  void emit_overlay_state(const OverlayState& state);

  // Places the window by the position setting and shows it without taking the focus; the
  // floating bar hides meanwhile.
  void show_overlay();
  void hide_overlay();

  // The "listening" state of a running dictation.
  void set_listening_state(state::DictationTask task, const std::optional<MicrophoneNotice>& notice,
                           state::TriggerMode mode);

  // Ends a settings preview 3.5 s from now, unless a dictation has taken the overlay by then.
  void end_overlay_preview();

  // The UI language changed: a listening overlay names its key, its badge and its notice in the
  // new one.
  void follow_ui_language();

 private:
  explicit Overlay(Services services) : services_(services) {}
  void finish_preview();

  // What the listening state was made of, while the overlay listens: the words it shows are
  // made from it again in another UI language. Touched on the main thread only.
  struct Listening {
    state::DictationTask task;
    std::optional<MicrophoneNotice> notice;
    state::TriggerMode mode;
  };

  Services services_;
  std::optional<Listening> listening_;
};

}  // namespace brisel::feedback
