#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "backend/session_types.hpp"
#include "controller/message.hpp"
#include "controller/messaging.hpp"
#include "controller/services.hpp"
#include "controller/session.hpp"
#include "controller/undo_record.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "runtime/scheduler.hpp"
#include "support/shared_ref.hpp"

namespace brisel::controller {

struct ControllerDeps {
  ControllerServices& services;
  const runtime::Clock& clock;
  runtime::Scheduler& scheduler;  // the timers
  runtime::asio::thread_pool& blocking_pool;
  UndoSlot& undo;
};

// Where a toggle's receiving application comes from: detected at the start (Toggle) or handed
// over by the floating bar (BarToggle, possibly explicitly none).
using ToggleTarget = std::optional<std::optional<state::AppContext>>;

// The dictation state machine. It owns the dictation state and is the only code that changes
// it; each message is handled to its end, waits included, before the next.
class Controller {
 public:
  Controller(ControllerDeps deps, ControllerSender sender);

  runtime::Task<void> handle(ControllerMessage message);

  [[nodiscard]] const SessionState& state() const { return state_; }
  [[nodiscard]] std::optional<runtime::MonotonicTime> last_tap() const { return last_tap_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  [[nodiscard]] std::uint64_t idle_generation() const { return idle_generation_; }

 private:
  // The transitions, one per message kind; each takes the state out and puts the next in.
  runtime::Task<void> on_hold_down(std::uint8_t modifier);
  void on_hold_up(const HoldUp& release);
  void on_modifier_added(std::uint8_t modifier);
  void on_other_key();
  void on_cancel();
  runtime::Task<void> on_toggle(ToggleTarget target);
  void on_hold_threshold(std::uint64_t generation);
  void on_max_duration(std::uint64_t generation);
  void on_transcription_timeout(std::uint64_t generation);
  void on_idle_timer(std::uint64_t generation);
  void on_no_sound_check(std::uint64_t generation);
  void on_device_lost(std::uint64_t generation);
  runtime::Task<void> on_stream_outcome(StreamOutcomeValue outcome, std::uint64_t generation);
  runtime::Task<void> on_pipeline_outcome(PipelineResultValue result, std::uint64_t generation);

  // Whether a release at `released` ends a double tap.
  [[nodiscard]] bool double_tap(runtime::MonotonicTime released) const;

  // The session steps.
  std::optional<backend::SessionError> start_refusal();
  void enter_pressed(std::expected<DictationSession, backend::SessionError> started,
                     std::uint64_t generation);
  void enter_hands_free(std::expected<DictationSession, backend::SessionError> started);
  runtime::Task<std::expected<DictationSession, backend::SessionError>> start_microphone(
      ToggleTarget target, std::uint64_t generation, std::uint8_t modifier);
  void start_stream(DictationSession session, state::TriggerMode mode);
  void finish_recording(Streaming streaming);
  void stop_capture(DictationSession& session);
  void discard_capture(DictationSession session);
  void fail_dictation(const backend::SessionError& error);
  void go_idle();
  void clear_undo_record();
  void post(std::chrono::milliseconds delay, ControllerMessage message);
  void show_notice(const std::string& message);

  // The results of a dictation.
  runtime::Task<void> handle_stream_outcome(DictationSession session, StreamOutcomeValue outcome);
  runtime::Task<void> handle_stream_error(DictationSession session, backend::SessionError error);
  // Records a dictation in the history on the blocking pool; answers the entry as stored.
  runtime::Task<state::HistoryEntry> record_dictation(state::NewHistoryEntry entry,
                                                      std::vector<std::uint8_t> pcm,
                                                      std::uint32_t sample_rate, bool keep_audio);
  // The same, begun on the blocking pool ahead of whatever is posted there after it, so that a
  // paste posted next runs alongside and may wait for it there; the entry as stored comes later.
  std::shared_future<state::HistoryEntry> begin_recording_dictation(state::NewHistoryEntry entry,
                                                                    std::vector<std::uint8_t> pcm,
                                                                    std::uint32_t sample_rate,
                                                                    bool keep_audio);
  // The entry once its recording has ended, waited for on the blocking pool.
  runtime::Task<state::HistoryEntry> recorded_entry(std::shared_future<state::HistoryEntry> saving);
  void tell_pages_of(const state::HistoryEntry& entry);
  void handle_transcript(DictationSession session, StreamResult result);
  runtime::Task<void> handle_pipeline_result(ProcessingInfo info, PipelineResultValue result);
  runtime::Task<bool> deliver_text(const std::string& text, const state::Settings& settings,
                                   const std::shared_future<state::HistoryEntry>& saving,
                                   std::optional<std::string>& paste_message);
  void book_result(const ProcessingInfo& info, const text::PipelineOutput& output,
                   const state::Settings& settings, bool to_scratchpad,
                   const state::HistoryEntry& entry,
                   const std::optional<std::string>& paste_message);
  void offer_language(const ProcessingInfo& info, const state::Settings& settings);

  ControllerDeps deps_;
  ControllerSender sender_;
  SessionState state_{Idle{}};
  std::optional<runtime::MonotonicTime> last_tap_;
  std::set<std::string> offered_languages_;
  std::uint64_t generation_ = 0;
  std::uint64_t idle_generation_ = 0;
};

// The controller's loop: handles one message at a time until the channel closes, or until
// `stopping` is set and a message wakes it (the program's end).
runtime::Task<void> controller_task(support::SharedRef<Controller> controller,
                                    ControllerReceiver receiver,
                                    support::SharedRef<const std::atomic<bool>> stopping);

// The session generation of a state; none for Idle.
std::optional<std::uint64_t> state_generation(const SessionState& state);

// The language the transcript was mostly spoken in: at least 12 letters and 70 % of them.
std::optional<std::string> language_guess(const soniox::LanguageCounts& counts);

// An overlay state of the phase with nothing else.
feedback::OverlayState overlay_phase(state::OverlayPhase phase);

// Recorded duration in milliseconds of a number of samples at a rate (0 counts as 1).
std::uint64_t recorded_millis(std::uint64_t samples, std::uint32_t sample_rate);

}  // namespace brisel::controller
