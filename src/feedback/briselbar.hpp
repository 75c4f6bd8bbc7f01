#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feedback/window_host.hpp"
#include "platform/frontmost_app.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"
#include "state/dictation_kinds.hpp"
#include "state/feedback_state.hpp"
#include "state/settings.hpp"

namespace brisel::feedback {

inline constexpr std::string_view bar_window = "briselbar";

// What a toast is about, which decides what its action does: words added to the dictionary, a
// language offered for the user's languages, or a plain message.
enum class ToastKind : std::uint8_t { learned, language, info };

// The name the bar page reads: "learned", "language" or "info".
std::string_view toast_kind_name(ToastKind kind);

// A short message on the bar with an optional action button.
struct Toast {
  std::string text;
  std::vector<std::string> payload;  // data for the action; never sent to the page
  std::optional<std::string> action;
  ToastKind kind = ToastKind::info;
  std::uint64_t id = 0;
  bool operator==(const Toast&) const = default;
};

// Where the user was when the cursor came onto the bar; a click on the bar returns there.
struct BarTarget {
  std::optional<state::AppContext> app;
  std::int32_t pid = 0;
  std::optional<std::string> own_window;  // "scratchpad" or "main"
  // While the detection of `app` has not answered: none of it is known yet, which is not the same
  // as an application it could not name.
  bool app_pending = false;
  bool operator==(const BarTarget&) const = default;
};

// Where the window was put, in points (the page's pixels): its place on the screen and its size.
struct BarPlace {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const BarPlace&) const = default;
};

struct BarState {
  std::optional<Toast> toast;
  std::optional<BarTarget> target;
  std::optional<runtime::MonotonicTime> hover_left_at;
  std::optional<runtime::MonotonicTime> placed_at;
  std::uint64_t toast_counter = 0;
  double last_width = 0;  // points
  double last_height = 0;
  // The height the hovered bar's page last asked for, panel and pill together (points); none
  // before it first measured its panel.
  std::optional<double> panel_height;
  // Where update_briselbar last put the window; the moves of a drag are left out.
  std::optional<BarPlace> place;
  bool suppressed = false;
  bool visible = false;
  bool hovering = false;
  bool dragging = false;
};

struct BarLanguage {
  std::string code;
  std::string label;
  bool operator==(const BarLanguage&) const = default;
};

// What the bar page draws.
struct BarView {
  bool enabled = false;
  bool hovering = false;
  bool expanded = false;
  bool dragging = false;
  state::BarPosition position = state::BarPosition::center;
  std::optional<Toast> toast;
  std::vector<BarLanguage> languages;
  std::optional<std::string> activeLanguage;
  std::string keyLabel;
  bool canUndoAi = false;
  // Where the window goes as the page draws this view: a press that reaches the page after the
  // window moved under it is told by it (the page's coordinates of such a press are reckoned for
  // an earlier place).
  std::optional<BarPlace> place;
};

std::string write_bar_view_json(const BarView& view);
std::string write_bar_position_json(state::BarPosition position);

// Operations of other modules that the bar calls; an empty one is left out.
struct BarHooks {
  // Where a detection of the frontmost application hands its result, none included.
  using AppFound = std::function<void(std::optional<state::AppContext>)>;

  std::function<bool()> can_undo_ai;                          // an undo record younger than 30 s
  std::function<platform::FrontmostProcess()> frontmost_pid;  // the frontmost process
  // Names the frontmost application later, off the caller's thread (the detection blocks).
  std::function<void(AppFound found)> detect_frontmost_app;
};

// The hovered bar's height before its page measured its panel, and the bounds of a measure.
inline constexpr double hovered_bar_height = 138;
inline constexpr double max_hovered_bar_height = 400;

// Size and position of the bar window on a monitor, in physical pixels.
platform::PhysicalRect bar_placement(const platform::Monitor& monitor, state::BarPosition position,
                                     bool dragging, double width, double height,
                                     std::int32_t drag_x);

// The floating bar: its state, its view, its placement, the hover tracking and the toasts.
// Made once at start-up; every change of the bar goes through update_briselbar.
class Briselbar : public std::enable_shared_from_this<Briselbar> {
 public:
  struct Services {
    WindowHost& host;
    state::FeedbackState& app;
    runtime::Scheduler& scheduler;
    const runtime::Clock& clock;
    BarHooks hooks;
  };

  class Guard {
   public:
    BarState& operator*() const { return state_; }
    BarState* operator->() const { return &state_; }

   private:
    friend class Briselbar;
    Guard(std::mutex& mutex, BarState& state) : lock_(mutex), state_(state) {}
    std::unique_lock<std::mutex> lock_;
    BarState& state_;
  };

  static std::shared_ptr<Briselbar> create(Services services);

  // Held only for a read or a change of the state, never across window work or an event.
  [[nodiscard]] Guard lock_bar_state() { return Guard(mutex_, state_); }

  // Recomputes visibility and size, sends the view to the pages, and places, shows or hides
  // the window; placement is skipped when nothing changed unless forced.
  void update_briselbar(bool force);
  void place_briselbar(state::BarPosition position, bool dragging, double width, double height,
                       std::int32_t drag_x);
  // The window's place and size for the bar's monitor (physical pixels) and the scale of that
  // monitor; none when no monitor is known.
  [[nodiscard]] std::optional<std::pair<platform::PhysicalRect, double>> planned_placement(
      state::BarPosition position, bool dragging, double width, double height, std::int32_t drag_x);
  [[nodiscard]] std::optional<platform::Monitor> bar_monitor();
  [[nodiscard]] BarView build_bar_view();
  void emit_briselbar(const BarView& view);

  // The overlay is shown (true) or hidden (false); a suppressed bar is hidden.
  void set_briselbar_suppressed(bool suppressed);

  // The page's measure of what its hovered panel needs (points): the window takes that height
  // while hovered, within bounds, so that the panel fits in every language and at every text
  // size. A hovered bar is resized at once.
  void set_panel_height(double height);

  // Starts the tracking loop; it runs for the life of the bar. It rests while the bar is hidden,
  // and while the cursor and the bar have been still for longer than any of its timed checks
  // wait, where the desktop can tell when the pointer moves; it resumes when the pointer moves
  // or the bar is shown or placed.
  void start_tracking();
  // One pass of the tracking loop.
  void track_cycle();

  void show_toast(ToastKind kind, std::string text, std::optional<std::string> action,
                  std::vector<std::string> payload);

  // Replaces the application of the remembered target, by none too (nothing was detected),
  // when that target still has this pid.
  void set_target_app(std::int32_t pid, std::optional<state::AppContext> app);

 private:
  explicit Briselbar(Services services) : services_(std::move(services)) {}

  void move_bar_window(const platform::PhysicalRect& rect);

  BarView build_bar_view(const state::Settings& settings);
  void schedule_tracking();
  enum class Pace { poll, rest_until_shown, rest_until_moved };
  [[nodiscard]] Pace tracking_pace();
  // Stops the loop until wake_tracking; false when the loop must go on polling.
  bool rest(Pace pace);
  void wake_tracking();
  void note_stillness(platform::PhysicalPosition cursor);
  void check_toast(std::uint64_t id);
  void start_hover();
  void check_monitor(platform::PhysicalPosition cursor);

  // Where the tracking loop last found the cursor outside the bar, and when the bar had been
  // placed then. While neither changes and nobody hovers, the cursor is still outside, so the
  // bar's rectangle is not asked for again: an idle cursor costs one query per cycle. Only the
  // tracking loop, on its one thread, reads and writes it.
  struct OutsideSighting {
    platform::PhysicalPosition cursor;
    std::optional<runtime::MonotonicTime> placed_at;
  };
  bool still_outside(platform::PhysicalPosition cursor,
                     const std::optional<runtime::MonotonicTime>& placed_at) const;

  Services services_;
  std::mutex mutex_;
  BarState state_;
  std::optional<OutsideSighting> last_outside_;
  // The cursor as the loop last saw it, the placement it saw then, and since when both are so.
  // Only the tracking loop reads and writes it and seen_placements_.
  struct Stillness {
    platform::PhysicalPosition cursor;
    std::uint64_t placements = 0;
    runtime::MonotonicTime since;
  };
  std::optional<Stillness> still_;
  std::uint64_t seen_placements_ = 0;
  // Counts the placements of the bar by update_briselbar, from any thread.
  std::atomic<std::uint64_t> placements_{0};
  // Whether the loop rests; whoever clears it starts the loop again.
  std::atomic<bool> resting_{false};
};

}  // namespace brisel::feedback
