/*
 * Drives the overlay window: it sends state to the pages as JSON, stores the phase, and places,
 * shows and hides the window while suppressing the floating bar in step. Phase changes go through
 * set_overlay_state, whereas a preview's end only emits, because no phase has changed. While a
 * dictation listens, the ingredients of its texts are remembered, so that follow_ui_language can
 * build the same state again in another language.
 */
#include "feedback/overlay.hpp"

#include <array>
#include <chrono>
#include <cstddef>

#include "feedback/pixel_math.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"

namespace brisel::feedback {
namespace {

using support::Json;
using namespace std::chrono_literals;

// The margins are scaled by the monitor's factor before use: at 1.5 the 24, 44 and 96 become 36,
// 66 and 144 physical pixels.
constexpr double side_margin_points = 24;
constexpr double top_margin_points = 44;
constexpr double bottom_margin_points = 96;
constexpr auto preview_length = 3500ms;

// Indexed by the numeric value of ProcessingStep, so a new step needs its name at the same place
// here; otherwise at() throws std::out_of_range.
constexpr std::array<std::string_view, 4> step_names = {"transcribing", "polishing", "translating",
                                                        "thinking"};

// The value's name as a JSON string, or null when there is no value.
template <class E>
Json name_or_null(const std::optional<E>& value, std::string_view (*name)(E)) {
  if (!value) {
    return nullptr;
  }
  return name(*value);
}

bool is_top(state::OverlayPosition position) {
  return position == state::OverlayPosition::topLeft ||
         position == state::OverlayPosition::topCenter ||
         position == state::OverlayPosition::topRight;
}

// The key that ends the dictation: the hold key, else the shortcut, else a word.
std::string listening_key_label(std::uint8_t hold_key_code, const state::Settings& settings) {
  // Codes 1 to 5 map to HoldKey values 0 to 4; any other code means that the shortcut, if set,
  // names the key.
  if (hold_key_code >= 1 && hold_key_code <= 5) {
    return state::hold_key_label(static_cast<state::HoldKey>(hold_key_code - 1));
  }
  if (settings.shortcut) {
    return state::shortcut_label(*settings.shortcut);
  }
  return state::t("overlay.shortcut");
}

std::optional<std::string> listening_badge(state::DictationTask task,
                                           const state::Settings& settings) {
  switch (task) {
    case state::DictationTask::dictate:
      return std::nullopt;
    case state::DictationTask::translate:
      return "\u2192 " + state::language_display_name(settings.translateTo);
    case state::DictationTask::command:
      return state::t("overlay.badgeCommand");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new task is not handled.
  return std::nullopt;
}

}  // namespace

std::string_view processing_step_name(ProcessingStep step) {
  return step_names.at(static_cast<std::size_t>(step));
}

std::string write_overlay_state_json(const OverlayState& state) {
  Json object = Json::object();
  object["phase"] = state::overlay_phase_name(state.phase);
  object["mode"] = name_or_null(state.mode, state::trigger_mode_name);
  object["message"] = support::json_text_or_null(state.message);
  object["keyLabel"] = support::json_text_or_null(state.keyLabel);
  object["task"] = name_or_null(state.task, state::dictation_task_name);
  object["badge"] = support::json_text_or_null(state.badge);
  object["notice"] = support::json_text_or_null(state.notice);
  object["detail"] = name_or_null(state.detail, processing_step_name);
  return support::write_json_compact(object);
}

// Sides are measured from the work area, not from the monitor's full bounds. For a work area of
// 1920 by 1040 at the origin, scale 1 and a window of 400 by 100, topRight gives x = 1920 - 400 -
// 24 = 1496 and y = 44; centred at the bottom gives x = 760 and y = 1040 - 100 - 96 = 844.
platform::PhysicalPosition overlay_placement(state::OverlayPosition position,
                                             const platform::Monitor& monitor,
                                             platform::PhysicalSize window) {
  const double scale = monitor.scale_factor;
  const std::int64_t side = scale_truncated(side_margin_points, scale);
  const std::int64_t top = scale_truncated(top_margin_points, scale);
  const std::int64_t bottom = scale_truncated(bottom_margin_points, scale);
  const std::int64_t area_x = monitor.work_area.position.x;
  const std::int64_t area_y = monitor.work_area.position.y;
  const std::int64_t area_width = monitor.work_area.size.width;
  const std::int64_t area_height = monitor.work_area.size.height;
  // The sums below are done in 64 bits, so adding positions, sizes and margins cannot overflow;
  // the result is brought back to 32 bits only on return.
  const std::int64_t w = saturate_i32(std::int64_t{window.width});
  const std::int64_t h = saturate_i32(std::int64_t{window.height});

  std::int64_t x = area_x + (area_width - w) / 2;
  if (position == state::OverlayPosition::topLeft ||
      position == state::OverlayPosition::bottomLeft) {
    x = area_x + side;
  } else if (position == state::OverlayPosition::topRight ||
             position == state::OverlayPosition::bottomRight) {
    x = area_x + area_width - w - side;
  }
  const std::int64_t y = is_top(position) ? area_y + top : area_y + area_height - h - bottom;
  return {saturate_i32(x), saturate_i32(y)};
}

// The constructor is private, so std::make_shared cannot call it. Shared ownership is required
// because end_overlay_preview relies on weak_from_this. Services holds references, so what they
// refer to must outlive the overlay.
std::shared_ptr<Overlay> Overlay::create(Services services) {
  return std::shared_ptr<Overlay>(new Overlay(services));
}

void Overlay::set_overlay_state(const OverlayState& state) {
  // Leaving the listening phase forgets its ingredients, so a later language change cannot bring a
  // finished dictation's words back.
  if (state.phase != state::OverlayPhase::listening) {
    listening_.reset();
  }
  services_.app.store_phase(state.phase);
  emit_overlay_state(state);
}

void Overlay::emit_overlay_state(const OverlayState& state) {
  services_.host.emit("brisel://state", write_overlay_state_json(state));
}

void Overlay::show_overlay() {
  auto& host = services_.host;
  if (!host.window_exists(overlay_window)) {
    return;
  }
  // Comes after the window check, so that the bar is not suppressed in favour of an overlay that
  // does not exist.
  services_.bar.set_briselbar_suppressed(true);
  const auto position = services_.app.read_settings().overlay.position;
  const auto size = host.outer_size(overlay_window);
  auto monitor = host.current_monitor(overlay_window);
  if (!monitor) {
    monitor = host.primary_monitor();
  }
  // Without a known size or monitor the window is still shown, just not moved.
  if (size && monitor) {
    host.set_position(overlay_window, overlay_placement(position, *monitor, *size));
  }
  host.show_without_focus(overlay_window);
}

void Overlay::hide_overlay() {
  auto& host = services_.host;
  if (!host.window_exists(overlay_window)) {
    return;
  }
  services_.bar.set_briselbar_suppressed(false);
  host.hide(overlay_window);
}

void Overlay::set_listening_state(state::DictationTask task,
                                  const std::optional<MicrophoneNotice>& notice,
                                  state::TriggerMode mode) {
  // One settings snapshot serves both the key label and the badge.
  const auto settings = services_.app.read_settings();
  OverlayState listening;
  listening.phase = state::OverlayPhase::listening;
  listening.mode = mode;
  listening.keyLabel = listening_key_label(services_.app.hold_key_code(), settings);
  listening.task = task;
  listening.badge = listening_badge(task, settings);
  listening.notice = microphone_notice_text(notice);
  set_overlay_state(listening);
  // Replaces the ingredients of any earlier dictation; set_overlay_state leaves them untouched for
  // the listening phase.
  listening_ = Listening{task, notice, mode};
}

void Overlay::follow_ui_language() {
  if (listening_ && services_.app.current_phase() == state::OverlayPhase::listening) {
    // Copied because the notice is passed on by reference and the call assigns listening_ anew.
    const Listening listening = *listening_;
    set_listening_state(listening.task, listening.notice, listening.mode);
  }
}

void Overlay::end_overlay_preview() {
  // The weak pointer lets the overlay be destroyed while the timer is pending; the task then does
  // nothing. Each call posts its own timer and cancels no earlier one.
  services_.scheduler.post_after(preview_length, [weak = weak_from_this()] {
    if (const auto overlay = weak.lock()) {
      overlay->finish_preview();
    }
  });
}

void Overlay::finish_preview() {
  if (services_.app.current_phase() != state::OverlayPhase::idle) {
    return;  // a dictation owns the overlay now
  }
  // A default OverlayState is idle with every other member empty, which clears the preview's
  // content before the window hides.
  emit_overlay_state(OverlayState{});
  hide_overlay();
}

}  // namespace brisel::feedback
