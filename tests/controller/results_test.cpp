#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "fakes/controller_harness.hpp"
#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "support_code/locale_tables.hpp"

namespace brisel::test {
namespace {

using Log = std::vector<std::string>;

bool has(const Log& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

// A hands-free dictation stopped and waiting for its transcript; the capture delivered
// `samples` samples at 16 kHz with this peak level.
void transcribing(ControllerHarness& h, std::uint64_t samples = 16'000, float peak = 0.5F) {
  h.send(controller::Toggle{});
  h.session()->cells->samples.store(samples);
  h.session()->cells->store_level(peak);
  h.send(controller::Toggle{});
  (void)h.services.take_log();
}

TEST(LanguageGuess, NeedsTwelveLettersAndSeventyPercent) {
  const std::pair<soniox::LanguageCounts, std::optional<std::string>> table[] = {
      {{{"de", 5}, {"en", 6}}, std::nullopt}, {{{"en", 9}, {"fr", 3}}, "en"},
      {{{"en", 6}, {"fr", 6}}, std::nullopt}, {{{"en", 7}, {"fr", 3}, {"de", 0}}, std::nullopt},
      {{{"de", 14}, {"en", 6}}, "de"},        {{}, std::nullopt},
  };
  for (const auto& [counts, guess] : table) {
    EXPECT_EQ(controller::language_guess(counts), guess);
  }
}

TEST(StreamResults, SilenceFailsWithHeardNothingOnlyWhenTheMicrophoneWasQuiet) {
  for (const float peak : {0.0F, 0.5F}) {
    ControllerHarness h;
    transcribing(h, 16'000, peak);
    h.send(controller::StreamOutcome{transcript_outcome("   "), h.generation()});
    EXPECT_EQ(h.state_name(), "Idle");
    const Log log = h.services.take_log();
    EXPECT_FALSE(has(log, "pipeline"));
    EXPECT_EQ(has(log, "overlay:error"), peak < 0.02F);
    if (peak < 0.02F) {
      EXPECT_EQ(h.services.overlay_states.back().message,
                state::t_args("error.heardNothing", {{"device", "Desk Mic"}}));
    }
  }
}

TEST(StreamResults, ATranslationWithOnlySourceTextGoesOnToThePipeline) {
  ControllerHarness h;
  transcribing(h);
  controller::StreamResult result;
  result.transcript.source_final = "Hallo";
  result.end_confirmed = false;
  h.send(controller::StreamOutcome{result, h.generation()});
  EXPECT_EQ(h.state_name(), "Processing");
  // The end was not confirmed; the log prefixes the line itself.
  EXPECT_EQ(h.services.lines, std::vector<std::string>{"Soniox did not confirm the end of the "
                                                       "stream; used the latest transcript."});
}

TEST(StreamResults, TheOverlayTellsWhatThePipelineDoes) {
  struct Row {
    std::uint8_t modifier;
    bool translated;
    bool ai_session;
    state::CleanupLevel cleanup;
    std::optional<std::string> overlay;
  };
  const Row table[] = {
      {2, false, true, state::CleanupLevel::light, "overlay:processing:thinking"},
      {1, false, true, state::CleanupLevel::light, "overlay:processing:translating"},
      {1, true, true, state::CleanupLevel::light, std::nullopt},
      {0, false, true, state::CleanupLevel::light, "overlay:processing:polishing"},
      {0, false, false, state::CleanupLevel::light, std::nullopt},
      {0, false, true, state::CleanupLevel::off, std::nullopt},
  };
  for (const auto& row : table) {
    ControllerHarness h;
    h.services.settings.cleanup = row.cleanup;
    h.send(controller::HoldDown{row.modifier});
    h.advance(std::chrono::milliseconds(130));
    h.send(controller::HoldUp{});
    (void)h.services.take_log();
    auto outcome = transcript_outcome("words");
    outcome->stream_translated = row.translated;
    if (row.ai_session) outcome->ai_session = backend::AiSession{"http://x", "token", "s1"};
    h.send(controller::StreamOutcome{outcome, h.generation()});
    const Log expected = row.overlay ? Log{*row.overlay, "pipeline"} : Log{"pipeline"};
    EXPECT_EQ(h.services.take_log(), expected);
    EXPECT_EQ(h.services.jobs.at(0).stream_translated, row.translated);
  }
}

TEST(StreamResults, AFailedRecordingIsKeptByTheRule) {
  struct Row {
    std::uint64_t samples;
    float peak;
    bool keep_audio;
    state::HistoryRetention retention;
    bool saved;
  };
  const Row table[] = {
      {9'600, 0.5F, true, state::HistoryRetention::forever, true},     // 600 ms
      {9'584, 0.5F, true, state::HistoryRetention::forever, false},    // 599 ms
      {32'000, 0.01F, true, state::HistoryRetention::forever, false},  // quiet
      {32'000, 0.5F, false, state::HistoryRetention::forever, false},
      {32'000, 0.5F, true, state::HistoryRetention::never, false},
      {32'000, 0.5F, true, state::HistoryRetention::day, true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.samples);
    ControllerHarness h;
    h.services.settings.keepAudio = row.keep_audio;
    h.services.settings.historyRetention = row.retention;
    transcribing(h, row.samples, row.peak);
    h.send(controller::StreamOutcome{std::unexpected(backend::Failed{"Service down."}),
                                     h.generation()});
    EXPECT_EQ(h.state_name(), "Idle");
    ASSERT_EQ(h.services.history.size(), row.saved ? 1U : 0U);
    const auto message = h.services.overlay_states.back().message;
    if (row.saved) {
      const auto& entry = h.services.history.front();
      EXPECT_TRUE(entry.failed);
      EXPECT_FALSE(entry.inserted);
      EXPECT_EQ(entry.error, "Service down.");
      EXPECT_EQ(entry.app, "Editor");
      EXPECT_EQ(message, state::join_notice("Service down.", state::t("error.recordingSaved")));
    } else {
      EXPECT_EQ(message, "Service down.");
    }
  }
}

TEST(StreamResults, ASignInFailureIsShownUnchangedAndShowsTheMainWindow) {
  ControllerHarness h;
  transcribing(h, 32'000);
  h.send(controller::StreamOutcome{std::unexpected(backend::NeedsSignIn{}), h.generation()});
  EXPECT_EQ(h.services.history.size(), 1U);
  EXPECT_EQ(h.services.overlay_states.back().message, state::t("error.needsSignIn"));
  EXPECT_TRUE(has(h.services.take_log(), "main"));
}

// Runs a dictation up to its pipeline result.
Log finish_with(ControllerHarness& h, controller::PipelineResultValue result,
                std::uint8_t modifier = 0, soniox::LanguageCounts counts = {}) {
  h.send(controller::HoldDown{modifier});
  h.advance(std::chrono::milliseconds(130));
  h.send(controller::HoldUp{});
  h.send(controller::StreamOutcome{transcript_outcome("words", std::move(counts)), h.generation()});
  (void)h.services.take_log();
  h.send(controller::PipelineOutcome{std::move(result), h.generation()});
  return h.services.take_log();
}

TEST(PipelineResults, WhiteSpaceTheUserAskedForIsInserted) {
  const std::pair<std::string, bool> table[] = {{"\n", true}, {"\n\n", true}, {"", false}};
  for (const auto& [text, pasted] : table) {
    ControllerHarness h;
    const Log log = finish_with(h, pipeline_text(text));
    EXPECT_EQ(has(log, "paste:" + text), pasted);
    EXPECT_EQ(h.services.history.size(), pasted ? 1U : 0U);
  }
}

TEST(PipelineResults, TheScratchpadGetsTheTextWithoutUndoOrLearning) {
  ControllerHarness h;
  h.send(controller::Toggle{});
  h.send(controller::Toggle{});
  h.send(controller::StreamOutcome{transcript_outcome("words"), h.generation()});
  h.services.scratchpad = true;
  (void)h.services.take_log();
  text::PipelineOutput output;
  output.text = "Polished words.";
  output.polished = true;
  output.unpolished = "words";
  h.send(controller::PipelineOutcome{output, h.generation()});
  const Log log = h.services.take_log();
  EXPECT_TRUE(has(log, "emit:brisel://scratchpad-insert"));
  EXPECT_FALSE(has(log, "paste:Polished words."));
  EXPECT_FALSE(has(log, "learn:Polished words."));
  EXPECT_TRUE(h.services.history.at(0).inserted);
  EXPECT_FALSE(h.undo.can_undo(h.clock.monotonic_now()));
  EXPECT_TRUE(
      std::ranges::count(h.services.emitted, "brisel://scratchpad-insert \"Polished words.\""));
}

TEST(PipelineResults, APolishedPasteKeepsTheUndoRecordAndLearnsOnlyDictations) {
  text::PipelineOutput output;
  output.text = "Hello there. ";
  output.raw_text = "hello there";
  output.polished = true;
  output.unpolished = "hello there";
  for (const std::uint8_t modifier : {0, 1}) {
    ControllerHarness h;
    const Log log = finish_with(h, output, modifier);
    EXPECT_TRUE(h.undo.can_undo(h.clock.monotonic_now()));
    EXPECT_TRUE(has(log, "undo-expiry"));
    EXPECT_EQ(has(log, "learn:Hello there."), modifier == 0);
    const auto& entry = h.services.history.at(0);
    EXPECT_EQ(entry.text, "Hello there.");
    EXPECT_EQ(entry.rawText, "hello there");
    EXPECT_TRUE(entry.polished);
    EXPECT_EQ(entry.mode,
              modifier == 0 ? state::DictationTask::dictate : state::DictationTask::translate);
  }
}

TEST(PipelineResults, AOneCharacterResultIsInsertedButNotLearned) {
  ControllerHarness h;
  const Log log = finish_with(h, pipeline_text("Ja"));
  EXPECT_TRUE(has(log, "learn:Ja"));
  ControllerHarness one;
  const Log short_log = finish_with(one, pipeline_text("é"));
  EXPECT_TRUE(has(short_log, "paste:é"));
  EXPECT_FALSE(has(short_log, "learn:é"));
}

// The dictation and its recording are saved before the paste, as not inserted, so that a crash
// during or right after the paste keeps them, and marked once the text is in; the pages hear of
// the entry as it ends up. Every history save, that of a failed dictation too, runs on the
// blocking pool, never on the controller's runtime worker.
TEST(PipelineResults, TheDictationIsSavedBeforeThePasteAndMarkedAfterOnTheBlockingPool) {
  ControllerHarness h;
  const Log log = finish_with(h, pipeline_text("Hello."));
  const auto at = [&log](const std::string& entry) {
    return std::ranges::find(log, entry) - log.begin();
  };
  EXPECT_LT(at("history:Hello."), at("paste:Hello."));
  EXPECT_LT(at("paste:Hello."), at("inserted:entry-1"));
  EXPECT_LT(at("inserted:entry-1"), at("emit:brisel://history"));
  EXPECT_LT(at("emit:brisel://history"), static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_TRUE(h.services.history.at(0).inserted);
  EXPECT_NE(h.services.emitted.back().find(R"("inserted":true)"), std::string::npos)
      << h.services.emitted.back();

  ControllerHarness failing;
  transcribing(failing, 32'000);
  failing.send(controller::StreamOutcome{std::unexpected(backend::Failed{"Service down."}),
                                         failing.generation()});
  ASSERT_EQ(failing.services.history.size(), 1U);
  EXPECT_TRUE(has(failing.services.take_log(), "emit:brisel://history"));

  for (const auto* services : {&h.services, &failing.services}) {
    ASSERT_FALSE(services->history_threads.empty());
    for (const auto thread : services->history_threads) {
      EXPECT_NE(thread, std::this_thread::get_id()) << "a history save on the controller's thread";
    }
  }
}

// The save before the paste runs alongside it, while the text goes on the clipboard and the
// receiving application is given time to see it; the paste keys wait for the save to end.
TEST(PipelineResults, TheSaveRunsAlongsideThePasteWhoseKeysWaitForIt) {
  ControllerHarness h;
  bool alongside = false;
  h.services.while_recording = [&h, &alongside] {
    alongside = h.services.wait_for_clipboard("Hello.", std::chrono::seconds(10));
  };
  const Log log = finish_with(h, pipeline_text("Hello."));
  EXPECT_TRUE(alongside) << "the text reached the clipboard only after the save";
  const auto at = [&log](const std::string& entry) {
    return std::ranges::find(log, entry) - log.begin();
  };
  EXPECT_LT(at("history:Hello."), at("paste:Hello.")) << "the keys went before the save ended";
  EXPECT_LT(at("paste:Hello."), static_cast<std::ptrdiff_t>(log.size()));
}

// The controller goes on once the paste keys went; the clipboard is put back afterwards without
// holding up the next dictation: a press right after the text landed opens the microphone at
// once, not when the clipboard is back, which cut the start of what was said next.
TEST(PipelineResults, APressRightAfterThePasteOpensTheMicrophoneWhileTheClipboardIsPutBack) {
  // Made before the harness, whose end waits for the paste that sets them.
  std::promise<void> put_back;
  std::atomic<bool> restored{false};
  ControllerHarness h;
  h.services.while_restoring = [back = put_back.get_future().share(), &restored] {
    // Bounded only for a controller that waits for it, which fails below.
    (void)back.wait_for(std::chrono::seconds(10));
    restored = true;
  };
  const Log log = finish_with(h, pipeline_text("Hello."));
  EXPECT_FALSE(restored) << "the controller waited for the clipboard to be put back";
  EXPECT_TRUE(has(log, "inserted:entry-1"));
  h.send(controller::HoldDown{0});
  EXPECT_EQ(h.state_name(), "Pressed");
  EXPECT_EQ(h.services.audio_host->live_streams(), 1);
  put_back.set_value();
}

// A paste that only reached the clipboard, or could not use it at all, leaves the dictation not
// inserted and says why: the notice as the paste gave it, a clipboard that could not be used in
// the UI language of the moment, with the clipboard's English description in the log.
TEST(PipelineResults, AFailedPasteIsRecordedAsNotInsertedAndShownAsAnError) {
  struct Case {
    const char* label;
    std::optional<std::string> notice;
    std::optional<platform::ClipboardError> error;
    const char* language;
    std::string shown;
    std::optional<std::string> logged;
  };
  const platform::ClipboardError kept_changing{platform::ClipboardFault::kept_changing,
                                               "the clipboard kept changing while it was read"};
  const Case cases[] = {
      {"a notice", "Copied to the clipboard.", std::nullopt, "en", "Copied to the clipboard.",
       std::nullopt},
      {"a clipboard error", std::nullopt, kept_changing, "de",
       table_text("de", "error.clipboardKeptChanging"),
       "paste: the clipboard kept changing while it was read"},
      {"a clipboard error", std::nullopt, kept_changing, "ar",
       table_text("ar", "error.clipboardKeptChanging"),
       "paste: the clipboard kept changing while it was read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " in " + c.language);
    state::set_current_ui_language(c.language);
    ControllerHarness h;
    h.services.paste_message = c.notice;
    h.services.paste_error = c.error;
    const Log log = finish_with(h, pipeline_text("Hello."));
    state::set_current_ui_language("en");
    EXPECT_FALSE(h.services.history.at(0).inserted);
    EXPECT_FALSE(has(log, "inserted:entry-1"));
    EXPECT_TRUE(has(log, "overlay:error"));
    EXPECT_EQ(h.services.overlay_states.back().message, c.shown);
    if (c.logged) {
      EXPECT_TRUE(has(h.services.lines, *c.logged));
    }
  }
}

// A paste that throws before its keys went is no insertion and says so in the UI language (what
// was thrown is for the log, not the user); one that throws while it puts the clipboard back has
// inserted the text. Either way the throw is in the log and the program goes on, also when what is
// thrown is no standard exception.
TEST(PipelineResults, APasteThatThrowsIsLoggedAndLeavesTheControllerItsAnswer) {
  struct Case {
    const char* label;
    bool after_keys;
    std::function<void()> fail;
    std::string logged;
    std::optional<std::string> shown;  // in German, the UI language of the moment
  };
  const auto fails = [] { throw std::runtime_error("the display went away"); };
  const auto throws_other = [] { throw 42; };
  const Case cases[] = {
      {"an exception before the keys", false, fails, "paste: the display went away",
       table_text("de", "error.keystroke")},
      {"something else before the keys", false, throws_other, "paste: unknown error",
       table_text("de", "error.keystroke")},
      {"an exception while the clipboard is put back", true, fails, "paste: the display went away",
       std::nullopt},
      {"something else while the clipboard is put back", true, throws_other, "paste: unknown error",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    state::set_current_ui_language("de");
    ControllerHarness h;
    (c.after_keys ? h.services.while_restoring : h.services.before_paste_keys) = c.fail;
    const Log log = finish_with(h, pipeline_text("Hello."));
    state::set_current_ui_language("en");
    EXPECT_EQ(has(log, "inserted:entry-1"), !c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(h.services.overlay_states.back().message, *c.shown);
    }
    // The paste's worker has ended: what it logs is in.
    h.pool.join();
    EXPECT_TRUE(has(h.services.lines, c.logged)) << testing::PrintToString(h.services.lines);
  }
}

TEST(PipelineResults, ANoticeIsShownAndHiddenAfterItsTime) {
  ControllerHarness h;
  text::PipelineOutput output;
  output.text = "Done.";
  output.notice = "Selection was empty.";
  const Log log = finish_with(h, output);
  EXPECT_TRUE(has(log, "overlay:notice"));
  EXPECT_TRUE(has(log, "timer:4500"));
  h.advance(std::chrono::milliseconds(4500));
  EXPECT_TRUE(has(h.services.take_log(), "hide"));
}

TEST(PipelineResults, APipelineErrorFailsWithoutHistory) {
  ControllerHarness h;
  const Log log =
      finish_with(h, std::unexpected(backend::SessionError(backend::Failed{"No selection."})), 2);
  EXPECT_TRUE(has(log, "overlay:error"));
  EXPECT_TRUE(h.services.history.empty());
}

TEST(PipelineResults, ALanguageIsOfferedOncePerRunAndOnlyWhenNew) {
  const soniox::LanguageCounts french = {{"fr", 20}};
  ControllerHarness h;
  h.services.settings.languageHints = {"en"};
  EXPECT_TRUE(has(finish_with(h, pipeline_text("Bonjour."), 0, french), "toast:fr"));
  EXPECT_FALSE(has(finish_with(h, pipeline_text("Bonjour."), 0, french), "toast:fr"));

  struct Row {
    std::vector<std::string> hints;
    std::vector<std::string> dismissed;
    bool prompts;
    soniox::LanguageCounts counts;
  };
  const Row refused[] = {
      {{"en", "fr"}, {}, true, french}, {{"en"}, {"fr"}, true, french},
      {{"en"}, {}, false, french},      {{}, {}, true, french},
      {{"en"}, {}, true, {{"xx", 20}}},
  };
  for (const auto& row : refused) {
    ControllerHarness fresh;
    fresh.services.settings.languageHints = row.hints;
    fresh.services.settings.dismissedLanguages = row.dismissed;
    fresh.services.settings.languagePrompts = row.prompts;
    const Log log = finish_with(fresh, pipeline_text("Bonjour."), 0, row.counts);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const std::string& e) { return e.rfind("toast:", 0) == 0; }));
  }
}

}  // namespace
}  // namespace brisel::test
