// The last two steps of a dictation: the stream's result and the text pipeline's result.
#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "controller/controller.hpp"
#include "runtime/executor.hpp"
#include "state/clipboard_error_text.hpp"
#include "state/history_json.hpp"
#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "support/json.hpp"
#include "support/unicode_text.hpp"

namespace brisel::controller {

namespace {

constexpr float heard_level = 0.02F;
constexpr std::uint64_t min_saved_failure_ms = 600;
constexpr std::uint64_t min_guess_letters = 12;
constexpr std::size_t min_learned_characters = 2;

// The 18 languages of the speech service.
bool is_speech_language(std::string_view code) {
  static constexpr std::string_view codes[] = {"en", "ko", "ja", "zh", "es", "fr",
                                               "de", "pt", "it", "ru", "vi", "id",
                                               "hi", "ar", "nl", "tr", "pl", "th"};
  return std::ranges::find(codes, code) != std::end(codes);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::ranges::find(list, value) != list.end();
}

std::optional<std::string> app_name(const std::optional<state::AppContext>& app) {
  return app ? std::optional(app->name) : std::nullopt;
}

std::optional<state::AppCategory> app_category(const std::optional<state::AppContext>& app) {
  return app ? std::optional(app->category) : std::nullopt;
}

// The overlay's detail while the pipeline runs, when it does more than the stream did.
std::optional<feedback::ProcessingStep> pipeline_step(state::DictationTask task,
                                                      const state::Settings& settings,
                                                      const StreamResult& result) {
  switch (task) {
    case state::DictationTask::command:
      return feedback::ProcessingStep::thinking;
    case state::DictationTask::translate:
      if (!result.stream_translated) {
        return feedback::ProcessingStep::translating;
      }
      return std::nullopt;
    case state::DictationTask::dictate:
      if (settings.cleanup != state::CleanupLevel::off && result.ai_session) {
        return feedback::ProcessingStep::polishing;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// What a paste tells the controller: nothing when the text went in, else what to show.
using PasteAnswer = std::optional<std::string>;

// What the exception being handled says, for the log.
std::string thrown_description() {
  try {
    throw;
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

// The paste, on a worker of the blocking pool. The answer goes as soon as the paste keys went,
// before the clipboard is put back; a paste that fails answers why, once it knows. A throw is
// logged also when the answer went before it (while the clipboard was put back), and nothing
// escapes: the pool's worker would end the program.
void run_paste(ControllerServices& services, const std::string& text, bool restore,
               const std::shared_future<state::HistoryEntry>& saving,
               const runtime::Sender<PasteAnswer>& answer) {
  bool answered = false;
  const auto tell = [&answer, &answered](PasteAnswer message) {
    if (!answered) {
      answered = true;
      (void)answer.send(std::move(message));
    }
  };
  try {
    auto pasted = services.paste_text(
        text, restore, [&saving] { saving.wait(); }, [&tell] { tell(std::nullopt); });
    if (pasted) {
      tell(*pasted);
      return;
    }
    // Worded now, as it is shown: in the UI language; the log has it in English.
    services.log_line("paste: " + state::clipboard_error_log(pasted.error()));
    tell(state::clipboard_error_text(pasted.error()));
  } catch (...) {
    // Unanswered, the controller takes the text as not in and says so in the UI language: what
    // was thrown is no text for the user (English at best), and goes to the log.
    services.log_line("paste: " + thrown_description());
  }
}

}  // namespace

std::optional<std::string> language_guess(const soniox::LanguageCounts& counts) {
  std::uint64_t total = 0;
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : counts) {
    total += entry.second;
    // A tie goes to the later code.
    if (best == nullptr || entry.second >= best->second) {
      best = &entry;
    }
  }
  if (best == nullptr || total < min_guess_letters || best->second * 10 < total * 7) {
    return std::nullopt;
  }
  return best->first;
}

std::uint64_t recorded_millis(std::uint64_t samples, std::uint32_t sample_rate) {
  return samples * 1000 / (sample_rate == 0 ? 1 : sample_rate);
}

runtime::Task<void> Controller::handle_stream_outcome(DictationSession session,
                                                      StreamOutcomeValue outcome) {
  if (outcome) {
    handle_transcript(std::move(session), std::move(*outcome));
  } else {
    auto failing = handle_stream_error(std::move(session), outcome.error());
    co_await std::move(failing);
  }
}

runtime::Task<state::HistoryEntry> Controller::record_dictation(state::NewHistoryEntry entry,
                                                                std::vector<std::uint8_t> pcm,
                                                                std::uint32_t sample_rate,
                                                                bool keep_audio) {
  ControllerServices& services = deps_.services;
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto record = [&services, &entry, &pcm, sample_rate, keep_audio] {
    return services.record_dictation(entry, pcm, sample_rate, keep_audio);
  };
  auto recording = runtime::run_blocking(deps_.blocking_pool, std::move(record));
  co_return co_await std::move(recording);
}

std::shared_future<state::HistoryEntry> Controller::begin_recording_dictation(
    state::NewHistoryEntry entry, std::vector<std::uint8_t> pcm, std::uint32_t sample_rate,
    bool keep_audio) {
  auto recorded = std::make_shared<std::promise<state::HistoryEntry>>();
  std::shared_future<state::HistoryEntry> saving = recorded->get_future().share();
  // The pool takes its work in the order posted: the save has begun before anything posted
  // after it, so waiting for it there never waits for work that has no thread.
  runtime::asio::post(
      deps_.blocking_pool, [&services = deps_.services, recorded, entry = std::move(entry),
                            pcm = std::move(pcm), sample_rate, keep_audio] {
        try {
          recorded->set_value(services.record_dictation(entry, pcm, sample_rate, keep_audio));
        } catch (...) {
          recorded->set_exception(std::current_exception());
        }
      });
  return saving;
}

runtime::Task<state::HistoryEntry> Controller::recorded_entry(
    std::shared_future<state::HistoryEntry> saving) {
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto wait = [saving = std::move(saving)] { return saving.get(); };
  auto waiting = runtime::run_blocking(deps_.blocking_pool, std::move(wait));
  co_return co_await std::move(waiting);
}

void Controller::tell_pages_of(const state::HistoryEntry& entry) {
  deps_.services.emit("brisel://history", state::write_history_entry_json(entry));
}

runtime::Task<void> Controller::handle_stream_error(DictationSession session,
                                                    backend::SessionError error) {
  if (std::holds_alternative<backend::Cancelled>(error)) {
    go_idle();
    co_return;
  }
  const state::Settings settings = deps_.services.read_settings();
  const std::uint64_t duration =
      recorded_millis(session.cells->samples.load(), session.sample_rate);
  backend::SessionError shown = error;
  if (settings.keepAudio && settings.historyRetention != state::HistoryRetention::never &&
      session.cells->current_peak() >= heard_level && duration >= min_saved_failure_ms) {
    const std::string message = backend::dictation_error_message(error);
    state::NewHistoryEntry entry{.text = "",
                                 .rawText = std::nullopt,
                                 .app = app_name(session.app_context),
                                 .error = message,
                                 .durationMs = duration,
                                 .inserted = false,
                                 .polished = false,
                                 .failed = true,
                                 .mode = session.task.get(),
                                 .appCategory = app_category(session.app_context)};
    std::vector<std::uint8_t> pcm = session.cells->take_recording();
    auto recording = record_dictation(std::move(entry), std::move(pcm), session.sample_rate, true);
    const state::HistoryEntry recorded = co_await std::move(recording);
    tell_pages_of(recorded);
    if (!std::holds_alternative<backend::NeedsSignIn>(error)) {
      shown = backend::Failed{state::join_notice(message, state::t("error.recordingSaved"))};
    }
  }
  fail_dictation(shown);
}

void Controller::handle_transcript(DictationSession session, StreamResult result) {
  ControllerServices& services = deps_.services;
  if (!result.end_confirmed) {
    // The log adds its own "[brisel] " prefix.
    services.log_line("Soniox did not confirm the end of the stream; used the latest transcript.");
  }
  const soniox::TranscriptSnapshot& transcript = result.transcript;
  const std::string text = transcript.final_text + transcript.partial_text;
  const std::string source = transcript.source_final + transcript.source_partial;
  if (support::trim_white_space(text).empty() && support::trim_white_space(source).empty()) {
    if (session.cells->current_peak() < heard_level) {
      fail_dictation(
          backend::Failed{state::t_args("error.heardNothing", {{"device", session.device_name}})});
    } else {
      go_idle();  // sound was heard, but nothing was recognised
    }
    return;
  }
  const state::Settings settings = services.read_settings();
  const state::DictationTask task = session.task.get();
  if (const auto step = pipeline_step(task, settings, result)) {
    feedback::OverlayState overlay = overlay_phase(state::OverlayPhase::processing);
    overlay.task = task;
    overlay.detail = *step;
    services.set_overlay_state(overlay);
  }
  ProcessingInfo info{
      .app_context = session.app_context,
      .language_guess = language_guess(transcript.language_chars),
      .recording = session.cells,
      .generation = session.generation,
      .duration_ms = recorded_millis(session.cells->samples.load(), session.sample_rate),
      .sample_rate = session.sample_rate,
      .task = task};
  services.spawn_pipeline_job(text::PipelineJob{.transcript = std::move(result.transcript),
                                                .settings = settings,
                                                .app_context = session.app_context,
                                                .ai_session = std::move(result.ai_session),
                                                .stream_translated = result.stream_translated,
                                                .task = task},
                              sender_, session.generation);
  state_ = Processing{std::move(info)};
}

// The paste keys wait for the dictation's save: the text never lands before its entry is kept.
// The save runs meanwhile, alongside the wait before the keys that the receiving application
// needs anyway, so that it adds to the paste only what it takes beyond that wait. The controller
// waits only until the keys went: the clipboard is put back afterwards on the paste's worker,
// while a key pressed right after the text landed already opens the microphone.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<bool> Controller::deliver_text(const std::string& text,
                                             const state::Settings& settings,
                                             const std::shared_future<state::HistoryEntry>& saving,
                                             std::optional<std::string>& paste_message) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto answer = runtime::make_channel<PasteAnswer>();
  // It owns what it uses: it goes on after the controller has its answer.
  runtime::asio::post(
      deps_.blocking_pool,
      // clang-tidy 16 reports this lambda as a parameter of the coroutine.
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
      [&services = deps_.services, text, restore = settings.restoreClipboard, saving,
       sender = std::move(answer.first)] { run_paste(services, text, restore, saving, sender); });
  // Named, not a temporary of the co_await expression, which GCC 12 destroys twice.
  auto answering = answer.second.receive();
  const auto answered = co_await std::move(answering);
  // No answer: the pool ended first, at the program's end, or the paste threw something unknown
  // before its keys; the text is not known to be in.
  paste_message = answered.value_or(PasteAnswer(state::t("error.keystroke")));
  co_return !paste_message.has_value();
}

runtime::Task<void> Controller::handle_pipeline_result(ProcessingInfo info,
                                                       PipelineResultValue result) {
  ControllerServices& services = deps_.services;
  if (!result) {
    fail_dictation(result.error());
    co_return;
  }
  const text::PipelineOutput& output = *result;
  // White space alone is still text: a dictation of just "new line" is a line break.
  if (!text::has_insertable_text(output)) {
    go_idle();
    co_return;
  }
  // The overlay goes, and the shortcut and the sound come back, before the text arrives.
  go_idle();
  const state::Settings settings = services.read_settings();

  const bool to_scratchpad = co_await runtime::run_blocking(deps_.blocking_pool, [&services] {
    try {
      return services.scratchpad_focused();
    } catch (...) {
      return false;
    }
  });
  // The dictation and its recording are saved before the text lands, as not inserted unless it
  // goes to the scratchpad, whose page cannot refuse it: a crash during the paste, or right after
  // it, keeps them. The entry is marked once the text is in.
  state::NewHistoryEntry new_entry{
      .text = std::string(support::trim_trailing_white_space(output.text)),
      .rawText = output.raw_text,
      .app = app_name(info.app_context),
      .error = std::nullopt,
      .durationMs = info.duration_ms,
      .inserted = to_scratchpad,
      .polished = output.polished,
      .failed = false,
      .mode = info.task,
      .appCategory = app_category(info.app_context)};
  std::shared_future<state::HistoryEntry> saving = begin_recording_dictation(
      std::move(new_entry), info.recording->take_recording(), info.sample_rate, settings.keepAudio);
  std::optional<std::string> paste_message;
  bool inserted = true;
  // Named, not temporaries of the co_await expression, which GCC 12 destroys twice.
  if (!to_scratchpad) {
    auto delivering = deliver_text(output.text, settings, saving, paste_message);
    inserted = co_await std::move(delivering);
  }
  auto recorded = recorded_entry(saving);
  state::HistoryEntry entry = co_await std::move(recorded);
  if (to_scratchpad) {
    services.emit("brisel://scratchpad-insert", support::json_quote(output.text));
  }
  if (inserted && !entry.inserted) {
    const std::string id = entry.id;
    auto marked = co_await runtime::run_blocking(
        deps_.blocking_pool, [&services, &id] { return services.mark_inserted(id); });
    // None: the history keeps no entries; the pages still hear of this one.
    entry.inserted = true;
    entry = marked.value_or(entry);
  }
  tell_pages_of(entry);

  book_result(info, output, settings, to_scratchpad, entry, paste_message);
}

void Controller::book_result(const ProcessingInfo& info, const text::PipelineOutput& output,
                             const state::Settings& settings, bool to_scratchpad,
                             const state::HistoryEntry& entry,
                             const std::optional<std::string>& paste_message) {
  ControllerServices& services = deps_.services;
  const bool inserted = !paste_message.has_value();
  const bool pasted = inserted && !to_scratchpad;
  if (pasted && output.polished && output.unpolished) {
    const auto now = deps_.clock.monotonic_now();
    deps_.undo.store(UndoRecord{.entry_id = entry.id,
                                .unpolished = *output.unpolished,
                                .app_context = info.app_context,
                                .created_at = now});
    services.update_briselbar();
    services.start_undo_expiry(now);
  }
  if (pasted && info.task == state::DictationTask::dictate && settings.autoLearn) {
    const std::string_view trimmed = support::trim_white_space(output.text);
    if (support::count_characters(trimmed) >= min_learned_characters) {
      services.start_learn_watcher(std::string(trimmed), deps_.undo.next_learn_generation());
    }
  }

  if (paste_message) {
    fail_dictation(backend::Failed{*paste_message});
  } else if (output.notice) {
    show_notice(*output.notice);
  } else if (info.task == state::DictationTask::dictate) {
    offer_language(info, settings);
  }
}

void Controller::offer_language(const ProcessingInfo& info, const state::Settings& settings) {
  if (!info.language_guess || !settings.languagePrompts || settings.languageHints.empty()) {
    return;
  }
  const std::string& guess = *info.language_guess;
  if (contains(settings.languageHints, guess) || contains(settings.dismissedLanguages, guess) ||
      !is_speech_language(guess) || !offered_languages_.insert(guess).second) {
    return;
  }
  deps_.services.show_toast(
      feedback::ToastKind::language,
      state::t_args("toast.language", {{"language", state::language_display_name(guess)}}),
      state::t("toast.add"), {guess});
}

}  // namespace brisel::controller
