/*
 * Sends whole settings records through the update_settings command and checks what comes of each
 * save: the answer to the page, the settings held in the app, the fake shell's windows and the
 * events it recorded. The last test calls the merge on its own, since a save combines the page's
 * record with changes made since the page got its copy. The UI language is set without naming an
 * app, so it is state shared between tests, and several of them put it back to English. The
 * shell's event list grows with each save, so tests that count events clear it first.
 */
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/command_fixture.hpp"
#include "state/settings_store.hpp"

namespace brisel::commands {
namespace {

using support::Json;
using Settings = state::Settings;

class UpdateSettings : public test::CommandFixture {
 protected:
  // The page's save of a whole record.
  shell::CommandResult save(const Settings& settings, const std::string& window = "main") {
    // The record goes as JSON under "settings", the way a page sends it, so each test also covers
    // the conversion in both directions.
    return call("update_settings", {{"settings", settings_json(settings)}}, window);
  }
  // Reads the settings from the app's state and not from the answer, so a test can tell what was
  // really taken over from what was only reported.
  Settings current() const { return state::read_settings(*app); }
};

// Reactions depend on the difference between the old and the new record. A save with no difference
// still writes the file, but must not send events or fill the tray menu.
TEST_F(UpdateSettings, UnchangedRecordIsSavedAndNothingReacts) {
  const auto answer = parsed(save(state::default_settings()));
  EXPECT_EQ(answer["settings"], settings_json(state::default_settings()));
  EXPECT_TRUE(file_text("settings.json").has_value()) << "the file is rewritten";
  EXPECT_TRUE(shell.events.empty()) << "no event, not even brisel://account";
  EXPECT_TRUE(shell.tray_menu->items.empty()) << "no tray rebuild";
}

TEST_F(UpdateSettings, EachChangeRunsItsReaction) {
  // One edit to the default record, with the exact events expected from it, in their order.
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"ui language",
       [](Settings& s) { s.uiLanguage = "de"; },
       {"brisel://ui-language", "brisel://briselbar"}},
      {"overlay",
       [](Settings& s) {
         s.overlay.textSize = 14;
         s.overlay.maxLines = 4;
       },
       {"brisel://overlay-settings"}},
      {"bar", [](Settings& s) { s.briselBar.enabled = false; }, {"brisel://briselbar"}},
      {"dictionary only", [](Settings& s) { s.dictionary.push_back("Brisel"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the default record as its starting point. With the state of the case before,
    // its change would be undone by this save and its reaction would be counted here too.
    make_state(state::default_settings());
    // The first case leaves the language at "de"; the following cases save a record that has the
    // default language again, so the shared value has to go back as well.
    state::set_current_ui_language("en");
    shell.events.clear();
    Settings next = state::default_settings();
    c.change(next);
    ASSERT_TRUE(save(next).has_value());
    EXPECT_EQ(event_names(), c.events);
  }
  // The size still comes from the overlay case. The two cases after it start from a new state and
  // save the default overlay settings, which is no change, so nothing resizes the window again.
  EXPECT_EQ(shell.windows["overlay"].size, (platform::PhysicalSize{560, 224}))
      << "textSize 14 with 4 lines";
}

TEST_F(UpdateSettings, UiLanguageSwitchesTheTextsAndTheTray) {
  Settings next = state::default_settings();
  next.uiLanguage = "de";
  ASSERT_TRUE(save(next).has_value());
  EXPECT_EQ(state::current_ui_language(), "de");
  // Stops the test before the list is indexed, since reading element 0 of an empty list is
  // undefined.
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events[0].name, "brisel://ui-language");
  // A payload is JSON text, so a plain string arrives with its quotes.
  EXPECT_EQ(shell.events[0].payload, "\"de\"");
  // The scratchpad's window is named in the new language, as its page's heading is.
  EXPECT_EQ(shell.windows["scratchpad"].title, "Notizblock");
  state::set_current_ui_language("en");
}

// What the bar and the overlay show that the core words follows a change of the UI language
// alone, in the windows as they are, without waiting for their next change.
TEST_F(UpdateSettings, TheBarAndTheOverlayFollowTheUiLanguage) {
  // Searches from the newest event back, so the result is what a window would show last. When
  // there is none it records a failure and returns null: the fatal assertions need a function that
  // returns void, and this one returns Json.
  const auto last_payload = [&](std::string_view name) {
    for (auto event = shell.events.rbegin(); event != shell.events.rend(); ++event) {
      if (event->name == name) return *support::parse_json(event->payload);
    }
    ADD_FAILURE() << "no " << name;
    return Json(nullptr);
  };
  Settings next = state::default_settings();
  // The key labels listed below are those of the right Ctrl key, so the test means nothing with
  // another default.
  ASSERT_EQ(next.holdKey, state::HoldKey::rightControl);
  // A Command Mode request is being dictated hands-free, on another microphone than the one
  // chosen, while the language changes.
  overlay->set_listening_state(
      state::DictationTask::command,
      feedback::MicrophoneNotice{feedback::MicrophoneNotice::Kind::fallback, "USB"},
      state::TriggerMode::handsFree);
  struct Case {
    const char* language;
    const char* key_label;
  };
  // Each language differs from the one before, so each save is a real change. In the Arabic label
  // the Latin "Ctrl" stands between isolate marks, which keep its direction apart from the text
  // around it.
  for (const Case& c :
       {Case{"ar", "\u2068Ctrl\u2069 الأيمن"}, Case{"ja", "右Ctrl"}, Case{"en", "Right Ctrl"}}) {
    SCOPED_TRACE(c.language);
    shell.events.clear();
    next.uiLanguage = c.language;
    ASSERT_TRUE(save(next).has_value());
    EXPECT_EQ(last_payload("brisel://briselbar")["keyLabel"], c.key_label);
    const auto listening = last_payload("brisel://state");
    EXPECT_EQ(listening["phase"], "listening");
    EXPECT_EQ(listening["mode"], "handsFree");
    EXPECT_EQ(listening["keyLabel"], c.key_label);
    EXPECT_EQ(listening["badge"], state::t_in(c.language, "overlay.badgeCommand"));
    EXPECT_EQ(listening["notice"], state::t_args_in(c.language, "notice.micFallback",
                                                    {{"device", state::isolate("USB")}}));
  }
  // Once the overlay shows something else, a change of language leaves it be.
  overlay->set_overlay_state(feedback::OverlayState{});
  shell.events.clear();
  next.uiLanguage = "de";
  ASSERT_TRUE(save(next).has_value());
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"brisel://ui-language", "brisel://briselbar"}));
}

// Shortcuts are compared without the blanks around them, so "  Ctrl+Shift+D " and "Ctrl+Shift+D"
// are the same keys. The dictation shortcut comes first and gets them; the hands-free one is
// refused.
TEST_F(UpdateSettings, ShortcutErrorsAreShownAndDuplicatesRefused) {
  Settings next = state::default_settings();
  next.shortcut = "  Ctrl+Shift+D ";
  next.handsFreeShortcut = "Ctrl+Shift+D";
  next.pasteLastShortcut = "   ";
  next.cancelShortcut = "Ctrl+Nope";
  const auto answer = parsed(save(next));
  const auto& errors = answer["shortcutErrors"];
  EXPECT_FALSE(errors.contains("shortcut")) << "the first of two equal shortcuts is registered";
  EXPECT_EQ(errors["handsFreeShortcut"],
            "Couldn't use the shortcut “\u2068Ctrl+Shift+D\u2069”: Another Brisel shortcut "
            "already uses these keys.");
  EXPECT_FALSE(errors.contains("pasteLastShortcut")) << "blanks are no shortcut";
  EXPECT_TRUE(errors.contains("cancelShortcut")) << "an unparsable cancel shortcut is listed";
  // One registration is left of the four: hands-free is a duplicate, paste-last is blank and the
  // cancel shortcut does not parse.
  ASSERT_EQ(shell.shortcuts.size(), 1u);

  // A valid record afterwards clears the old errors.
  ASSERT_TRUE(save(state::default_settings()).has_value());
  EXPECT_TRUE(app->shortcut_errors.copy().empty());
}

// A shortcut's error is worded when the page reads it: a change of the UI language alone, which
// registers nothing again, gives it in the new language, in the answer and in every snapshot.
TEST_F(UpdateSettings, AShortcutErrorFollowsTheUiLanguageWithoutRegisteringAgain) {
  Settings next = state::default_settings();
  next.handsFreeShortcut = "Ctrl+Hyper";
  EXPECT_EQ(parsed(save(next))["shortcutErrors"]["handsFreeShortcut"],
            "Couldn't use the shortcut “\u2068Ctrl+Hyper\u2069”: “\u2068Hyper\u2069” is not a "
            "key.");
  // Taken after the first save, which has to register. From here on the count must stand still.
  const auto registrations = shell.registrations;
  for (const char* language : {"ar", "de"}) {
    next.uiLanguage = language;
    const auto answer = parsed(save(next));
    EXPECT_EQ(shell.registrations, registrations) << language;
    // The problem is kept as parts: the keys as entered, the kind of fault and the part at fault.
    // That is why it can be worded in another language without trying the shortcut again.
    const state::ShortcutProblem problem{"Ctrl+Hyper", state::ShortcutFault::not_a_key, "Hyper"};
    EXPECT_EQ(answer["shortcutErrors"]["handsFreeShortcut"],
              state::shortcut_problem_text_in(language, problem))
        << language;
  }
  // The record is unchanged since the last pass, which used "de". The written-out sentence checks
  // the wording itself, where the loop only compares it with the function that makes it.
  EXPECT_EQ(parsed(save(next))["shortcutErrors"]["handsFreeShortcut"],
            "Das Tastenkürzel „\u2068Ctrl+Hyper\u2069“ kann nicht verwendet werden: "
            "„\u2068Hyper\u2069“ ist keine Taste.");
  state::set_current_ui_language("en");
}

TEST_F(UpdateSettings, LaunchAtLoginAndRetentionFollowTheSettings) {
  Settings next = state::default_settings();
  next.launchAtLogin = true;
  next.historyRetention = state::HistoryRetention::never;
  // Put straight into the store, so that the change of retention has an entry to remove.
  app->history.with([](state::HistoryStore& store) {
    store.entries.push_back(test::history_entry("a", "old", 1));
  });
  ASSERT_TRUE(save(next).has_value());
  EXPECT_TRUE(shell.launch_at_login_enabled);
  EXPECT_TRUE(app->history.with([](state::HistoryStore& store) { return store.entries.empty(); }));
  next.launchAtLogin = false;
  ASSERT_TRUE(save(next).has_value());
  EXPECT_FALSE(shell.launch_at_login_enabled);
}

TEST_F(UpdateSettings, AFailedSaveRejectsAndChangesNothing) {
  // A directory at the file's path makes the write fail. The checks below then hold only if
  // nothing is applied, in memory or in the windows, unless the file was written.
  std::filesystem::create_directory(dir.path() / "settings.json");  // cannot be replaced by a file
  Settings next = state::default_settings();
  next.uiLanguage = "fr";
  next.overlay.textSize = 20;
  const auto answer = save(next);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().find("Could not save"), std::string::npos) << answer.error();
  EXPECT_EQ(current(), state::default_settings());
  EXPECT_EQ(state::current_ui_language(), "en");
  EXPECT_TRUE(shell.events.empty());
}

// A page that saves from an old copy keeps the changes the program made meanwhile.
TEST_F(UpdateSettings, AnOldPageCopyDoesNotUndoTheProgramsChanges) {
  // This is the copy the page works from and the base for the later merge. Without a base the
  // page's old record would replace the word and the language set below.
  const auto given = parsed(call("get_snapshot"));
  ASSERT_TRUE(given.contains("settings"));
  // The program learns a word and the bar chooses a language.
  ASSERT_TRUE(state::change_settings(*app, [](Settings& s) {
    s.dictionary.push_back("Kubernetes");
    s.activeLanguage = "ko";
  }));
  // The page, still on its old copy, changes the sounds setting.
  Settings page = state::default_settings();
  page.playSounds = false;
  ASSERT_TRUE(save(page).has_value());
  const auto now = current();
  EXPECT_FALSE(now.playSounds);
  EXPECT_EQ(now.activeLanguage, "ko");
  // The default dictionary is "Parlwise" alone. The page sends exactly that, which equals its base
  // and so counts as no change, and the learned word stays.
  EXPECT_EQ(now.dictionary, (std::vector<std::string>{"Parlwise", "Kubernetes"}));
}

TEST(MergePageSettings, ThreeWayRules) {
  const Settings base = state::default_settings();
  // The three functions each edit their own copy of the same base: what the program holds now,
  // what the page sends and what the merge should give.
  struct Case {
    const char* what;
    std::function<void(Settings&)> program;
    std::function<void(Settings&)> page;
    std::function<void(Settings&)> expected;
  };
  const Case cases[] = {
      {"page change wins where the program did nothing", [](Settings&) {},
       [](Settings& s) { s.cleanup = state::CleanupLevel::high; },
       [](Settings& s) { s.cleanup = state::CleanupLevel::high; }},
      {"program change kept where the page did nothing", [](Settings& s) { s.translateTo = "de"; },
       [](Settings&) {}, [](Settings& s) { s.translateTo = "de"; }},
      {"both changed a scalar: the page wins", [](Settings& s) { s.activeLanguage = "ko"; },
       [](Settings& s) { s.activeLanguage = "en"; }, [](Settings& s) { s.activeLanguage = "en"; }},
      {"both changed the dictionary: page's words plus the learned one",
       [](Settings& s) { s.dictionary.push_back("Kubernetes"); },
       [](Settings& s) { s.dictionary.push_back("Grafana"); },
       [](Settings& s) {
         // The base is {"Parlwise"}. The page's list comes first, as {"Parlwise", "Grafana"}, and
         // the word that only the program added goes to the end.
         s.dictionary = {"Parlwise", "Grafana", "Kubernetes"};
       }},
      {"program removed a word, page added one: the removal stays",
       [](Settings& s) { s.dictionary.clear(); },
       [](Settings& s) { s.dictionary.push_back("Grafana"); },
       [](Settings& s) { s.dictionary = {"Grafana"}; }},
      {"page removed the word the program kept", [](Settings&) {},
       [](Settings& s) { s.dictionary.clear(); }, [](Settings& s) { s.dictionary.clear(); }},
  };
  for (const auto& c : cases) {
    Settings current = base;
    c.program(current);
    Settings page = base;
    c.page(page);
    Settings expected = base;
    c.expected(expected);
    EXPECT_EQ(merge_page_settings(base, current, page), expected) << c.what;
  }
  // The program's "de" is lost here on purpose: with no base there is no telling whether the page
  // changed translateTo or only has an old value.
  Settings current = base;
  current.translateTo = "de";
  EXPECT_EQ(merge_page_settings(std::nullopt, current, base), base)
      << "without a base the page's record is taken whole";
}

}  // namespace
}  // namespace brisel::commands
