#include "state/store_notices.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "state/recordings.hpp"
#include "state/scratchpad_store.hpp"
#include "state/settings_store.hpp"
#include "state/store_notice.hpp"
#include "support_code/locale_tables.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view failing_tail =
    ". Parlwise Brisel tries again with every change and tells you when saving works again. "
    "Until then, what is not saved is lost if you quit.";

// Each store's failing saves are told once, at the first failure, naming the file and the
// reason; the first save that works again is told once; a store whose saves work is never told
// of. The fault is what a full disk or a read-only folder gives: the save cannot create its file.
TEST(StoreNotices, FailingSavesAreToldOnceAndTheSaveThatWorksAgainOnce) {
  set_current_ui_language("en");
  struct Row {
    const char* name;
    // What makes the saves fail, and the store the user is told of.
    std::function<void(const AppPaths&)> block;
    std::function<fs::path(const AppPaths&)> store;
    std::function<void(AppState&)> save;
  };
  const auto blocking_folder = [](fs::path temporary) {
    return [temporary](const AppPaths& paths) {
      fs::create_directories(paths.settings_path.parent_path() / temporary / "in the way");
    };
  };
  const Row rows[] = {
      {"history", blocking_folder("history.json.tmp"),
       [](const AppPaths& paths) { return paths.history_path; },
       [](AppState& state) {
         NewHistoryEntry input;
         input.text = "words";
         (void)record_dictation_entry(state.history, input, "", 16000, true);
       }},
      {"recording",
       [](const AppPaths& paths) {
         fs::remove_all(paths.audio_dir);
         std::ofstream(paths.audio_dir) << "a file, not a folder";
       },
       [](const AppPaths& paths) { return paths.audio_dir; },
       [](AppState& state) {
         NewHistoryEntry input;
         input.text = "words";
         (void)record_dictation_entry(state.history, input, "pcm!", 16000, true);
       }},
      {"settings", blocking_folder("settings.json.tmp"),
       [](const AppPaths& paths) { return paths.settings_path; },
       [](AppState& state) {
         (void)change_settings(state, [](Settings& s) { s.dictionary.emplace_back("word"); });
       }},
      {"scratchpad", blocking_folder("scratchpad.json.tmp"),
       [](const AppPaths& paths) { return paths.scratchpad_path; },
       [](AppState& state) {
         (void)save_scratchpad(state, Notes{{{"n", "text", 1}}, "n"});
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const AppPaths paths = app_paths_in(dir.path());
    std::vector<std::string> told;
    auto notices = std::make_shared<StoreNotices>(
        [&told](const StoreNotice& notice) { told.push_back(store_notice_log(notice)); });
    auto history = std::make_shared<HistoryStore>();
    history->path = paths.history_path;
    history->audio_dir = paths.audio_dir;
    history->notices = notices;
    AppState state(paths, default_settings(), AuthState{}, history, notices);
    const fs::path store = row.store(paths);

    row.save(state);
    EXPECT_TRUE(told.empty()) << told.front();

    row.block(paths);
    row.save(state);
    row.save(state);
    ASSERT_EQ(told.size(), 1U) << "told once while the saves fail";
    EXPECT_TRUE(told[0].starts_with("Could not save " + store.string() + ": ")) << told[0];
    EXPECT_TRUE(told[0].ends_with(failing_tail)) << told[0];

    fs::remove_all(dir.path() / "history.json.tmp");
    fs::remove_all(dir.path() / "settings.json.tmp");
    fs::remove_all(dir.path() / "scratchpad.json.tmp");
    if (fs::is_regular_file(paths.audio_dir)) fs::remove(paths.audio_dir);
    row.save(state);
    row.save(state);
    ASSERT_EQ(told.size(), 2U) << "told once when they work again";
    EXPECT_EQ(told[1], "Parlwise Brisel can save " + store.string() + " again.");
  }
}

// A path or a name between the isolates, as the user's text carries it.
std::string isolated(const std::string& text) { return "\u2068" + text + "\u2069"; }

// A notice is kept as what happened and worded where it is shown: in every UI language from that
// language's own table, the paths and setting names isolated, and the cause of a failing save or
// of a file that could not be kept aside in that language too (the common ones from its table);
// the log has it in English, plain. The causes are sentences: the system's own words get their
// full stop, and a table's cause keeps the one it has.
TEST(StoreNotices, AreWordedWhereShownInTheUiLanguageAndLoggedInEnglish) {
  const std::filesystem::path file = "/data/history.json";
  const std::filesystem::path kept = "/data/history.kept-2026-12-17-153012.json";
  const std::filesystem::path audio = "/data/audio.kept-2026-12-17-153012";
  for (const auto language : ui_language_codes) {
    SCOPED_TRACE(language);
    const auto told_of = [language](std::string_view key, std::string_view name,
                                    const std::filesystem::path& path) {
      return test::table_text_with(language, key, {{name, isolated(path.string())}});
    };
    const std::string save_error =
        test::table_text_with(language, "error.save",
                              {{"file", isolated(file.string())},
                               {"error", test::table_text(language, "error.ioNoSpace")}});
    const std::pair<StoreNotice, std::string> cases[] = {
        {HistoryKeptAside{kept, audio},
         join_notice_in(language, told_of("notice.historyKeptAside", "file", kept),
                        told_of("notice.recordingsKeptAside", "folder", audio))},
        {HistoryKeptAside{kept, std::nullopt}, told_of("notice.historyKeptAside", "file", kept)},
        {SettingsKeptAside{kept}, told_of("notice.settingsKeptAside", "file", kept)},
        {SettingsUnread{{"playSounds", "snippets[1].trigger"}},
         test::table_text_with(language, "notice.settingsUnread",
                               {{"settings", isolated("playSounds, snippets[1].trigger")}})},
        {SettingsCopyKept{kept}, told_of("notice.settingsCopyKept", "file", kept)},
        {ScratchpadKeptAside{kept}, told_of("notice.scratchpadKeptAside", "file", kept)},
        {NotKeptAside{file, support::IoError{EACCES}},
         test::table_text_with(language, "notice.notKeptAside",
                               {{"file", isolated(file.string())},
                                {"error", test::table_text(language, "error.ioDenied")}})},
        {NotKeptAside{file, support::IoError{EEXIST}},
         test::table_text_with(
             language, "notice.notKeptAside",
             {{"file", isolated(file.string())}, {"error", isolated("File exists.")}})},
        {SavesFailing{SaveError{file, support::IoError{ENOSPC}}},
         test::table_text_with(language, "notice.savesFailing", {{"error", save_error}})},
        {SavesWork{file}, told_of("notice.savesWork", "file", file)},
    };
    for (const auto& [notice, text] : cases) {
      ASSERT_EQ(text.find('{'), std::string::npos) << text;
      EXPECT_EQ(store_notice_text_in(language, notice), text);
    }
  }

  EXPECT_EQ(store_notice_log(SavesFailing{SaveError{file, support::IoError{ENOSPC}}}),
            "Could not save /data/history.json: There is no space left on the disk. Parlwise "
            "Brisel tries again with every change and tells you when saving works again. Until "
            "then, what is not saved is lost if you quit.");
  EXPECT_EQ(store_notice_log(SavesFailing{SaveError{file, support::IoError{EISDIR}}}),
            "Could not save /data/history.json: Is a directory. Parlwise Brisel tries again with "
            "every change and tells you when saving works again. Until then, what is not saved is "
            "lost if you quit.");
  EXPECT_EQ(store_notice_log(NotKeptAside{file, support::IoError{EXDEV}}),
            "/data/history.json could not be read and could not be kept aside, so nothing is "
            "saved over it. Invalid cross-device link.");
  EXPECT_EQ(store_notice_log(HistoryKeptAside{kept, audio}),
            "Your history could not be read, so it starts empty. The file is kept unchanged as "
            "/data/history.kept-2026-12-17-153012.json. Its recordings are kept in "
            "/data/audio.kept-2026-12-17-153012.");
}

// What the program does with the notices: each is worded as it is handed to its window, in the UI
// language of that moment, while the log line is English whatever that language is.
TEST(StoreNotices, AFailingSaveIsToldInTheUiLanguageOfTheMomentAndLoggedInEnglish) {
  test::TempDir dir;
  const AppPaths paths = app_paths_in(dir.path());
  std::vector<std::string> shown;
  auto notices = std::make_shared<StoreNotices>(
      [&shown](const StoreNotice& notice) { shown.push_back(store_notice_text(notice)); });
  auto history = std::make_shared<HistoryStore>();
  history->path = paths.history_path;
  history->audio_dir = paths.audio_dir;
  history->notices = notices;
  AppState state(paths, default_settings(), AuthState{}, history, notices);
  NewHistoryEntry input;
  input.text = "words";

  fs::create_directories(dir.path() / "history.json.tmp" / "in the way");
  set_current_ui_language("de");
  testing::internal::CaptureStderr();
  (void)record_dictation_entry(state.history, input, "", 16000, true);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0], "\u2068" + paths.history_path.string() +
                          "\u2069 konnte nicht gespeichert werden: \u2068Is a directory.\u2069 "
                          "Parlwise Brisel versucht es bei jeder Änderung erneut und sagt dir, "
                          "sobald das Speichern wieder klappt. Bis dahin geht verloren, was nicht "
                          "gespeichert ist, wenn du das Programm beendest.");
  EXPECT_NE(log.find("notice: Could not save " + paths.history_path.string() +
                     ": Is a directory. Parlwise Brisel tries again"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("gespeichert"), std::string::npos) << log;

  fs::remove_all(dir.path() / "history.json.tmp");
  set_current_ui_language("fr");
  (void)record_dictation_entry(state.history, input, "", 16000, true);
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[1], "Parlwise Brisel peut de nouveau enregistrer \u2068" +
                          paths.history_path.string() + "\u2069.");
  set_current_ui_language("en");
}

}  // namespace
}  // namespace brisel::state
