/*
 * Takes the settings file through start and save in a temporary folder and checks the bytes on
 * disk, the record in memory and the notices to the user against each other. Loading yields a
 * record and says whether the old file was moved aside or must still be copied before a save.
 * Saving goes through write_settings_json, or through change_settings, which alters the current
 * record and saves it. A save that succeeds changes the file, the record and the published key
 * codes; one that fails leaves them as they were.
 */
#include "state/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <thread>

#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"
#include "state/store_file.hpp"
#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

namespace fs = std::filesystem;

// The local time of the tests' clock as kept-aside names carry it.
std::string kept_stamp() {
  // The name for x begins with the seven characters "x.kept-", which substr removes. Taking the
  // stamp from the function under test keeps the expected names right in whatever time zone the
  // tests run.
  return kept_aside_path("x", 1'700'000'000'000, 1).filename().string().substr(7);
}

// Members are built in the order written and destroyed in reverse, so the order matters: paths
// needs dir, and the notice callback in state writes to told through this, so told has to outlive
// state.
class SettingsStore : public ::testing::Test {
 protected:
  // The UI language belongs to the whole process, so a test must not inherit the one an earlier
  // test set.
  void SetUp() override { set_current_ui_language("en"); }

  test::TempDir dir;
  AppPaths paths = app_paths_in(dir.path());
  std::vector<std::string> told;
  AppState state{paths, default_settings(), AuthState{}, nullptr,
                 std::make_shared<StoreNotices>([this](const StoreNotice& notice) {
                   told.push_back(store_notice_log(notice));
                 })};
  runtime::ManualClock clock{1'700'000'000'000};

  // ASSERT_TRUE ends just this helper when the write fails; the calling test runs on.
  void write_settings_file(std::string_view bytes) {
    ASSERT_TRUE(support::write_file(paths.settings_path, bytes, support::FileMode::standard));
  }
  std::string settings_file() { return support::read_file(paths.settings_path).value_or(""); }
  // The kept-aside copies beside the file, by name.
  std::map<std::string, std::string> kept_files() {
    std::map<std::string, std::string> kept;
    for (const auto& member : fs::directory_iterator(dir.path())) {
      const auto name = member.path().filename().string();
      if (name.starts_with("settings.kept-")) {
        kept[name] = support::read_file(member.path()).value_or("unreadable");
      }
    }
    return kept;
  }
};

// A file that is not one JSON record (as the strict reader sees it) is moved aside byte for
// byte, never over an earlier one, and the user told where; the start uses the defaults.
TEST_F(SettingsStore, AFileThatIsNoSettingsRecordIsKeptAsideAndTheDefaultsUsed) {
  // Each entry fails in its own way: empty, cut short, invalid UTF-8 (0xC3 needs a continuation
  // byte, and 0x28 is none), a byte order mark, a repeated key, text after the record, a bare
  // string. The array must be refused as well, even though its elements could be read as members
  // by position.
  const std::string_view unusable[] = {
      "",
      "{\"holdKey\": \"off\"",
      "{\"dictionary\": [\"\xc3\x28\"]}",
      // A body that differs from the defaults, so that reading past the mark would show.
      "\xef\xbb\xbf{\"holdKey\": \"off\"}",
      "{\"holdKey\": \"off\", \"holdKey\": \"fn\"}",
      "{\"holdKey\": \"off\"} trailing",
      "\"off\"",
      "[\"off\", null, [], [], true, true, true, true, false, null, 600, \"light\", {}, true, [], "
      "\"en\", true, null, true, {}, null, {}, null, null, null, null, \"off\", false, "
      "\"forever\", true, true, [], \"surplus\"]",
  };
  const Settings defaults = normalize_settings(default_settings());
  // The contents are compared as a set, since the names depend on how often one second was used.
  // No two entries are equal, so a copy that was overwritten or lost leaves the set short.
  std::set<std::string> kept_bytes;
  for (const auto bytes : unusable) {
    write_settings_file(bytes);
    const auto loaded = load_settings_at_start(paths.settings_path, clock);
    EXPECT_EQ(loaded.record, defaults) << bytes;
    EXPECT_TRUE(loaded.unread.empty());
    EXPECT_FALSE(loaded.keep_before_save) << "nothing is left to keep";
    EXPECT_FALSE(fs::exists(paths.settings_path)) << bytes;
    ASSERT_TRUE(loaded.kept_as) << bytes;
    EXPECT_EQ(support::read_file(*loaded.kept_as).value_or("gone"), bytes);
    EXPECT_EQ(settings_start_notice(loaded, paths.settings_path).transform(store_notice_log),
              "Your settings could not be read, so the defaults are used. The file is kept "
              "unchanged as " +
                  loaded.kept_as->string() + ".");
    kept_bytes.insert(std::string(bytes));
  }
  // All in the same second: each under a name of its own.
  std::set<std::string> found;
  for (const auto& [name, bytes] : kept_files()) found.insert(bytes);
  EXPECT_EQ(found, kept_bytes);
  EXPECT_TRUE(kept_files().contains("settings.kept-" + kept_stamp() + "-2.json"));

  // The last round moved its file away, so this start finds none: defaults again, but no notice,
  // as nothing was lost.
  const auto missing = load_settings_at_start(paths.settings_path, clock);
  EXPECT_EQ(missing.record, defaults);
  EXPECT_FALSE(settings_start_notice(missing, paths.settings_path));
  EXPECT_FALSE(fs::exists(paths.settings_path)) << "no file is created at start";
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
}

// One member of the wrong type (or a bad element of a list) takes its default alone; the
// dictionary, the snippets and every other member stay. The file is left as it is at start
// and copied aside before the first save over it, once.
TEST_F(SettingsStore, AMemberThatCannotBeReadTakesItsDefaultAloneAndTheFileIsKeptBeforeTheSave) {
  // Four things are wrong here: a string for playSounds and for overlay.textSize, the number 7
  // among the hints and the number 5 as a trigger. The notice names them by their place in the
  // file, counted from zero, so 7 is languageHints[1] although the loaded list holds de there.
  const std::string text =
      R"({"dictionary": ["Quillbert"], "muteAudio": true, "playSounds": "yes",)"
      R"( "overlay": {"textSize": "big", "maxLines": 5}, "languageHints": ["en", 7, "de"],)"
      R"( "snippets": [{"trigger": "sig", "text": "Best, Ann"}, {"trigger": 5}],)"
      R"( "holdKey": "rightOption"})";
  write_settings_file(text);
  const auto loaded = load_settings_at_start(paths.settings_path, clock);
  EXPECT_EQ(loaded.record.dictionary, std::vector<std::string>{"Quillbert"});
  EXPECT_TRUE(loaded.record.muteAudio);
  EXPECT_TRUE(loaded.record.playSounds) << "the default";
  EXPECT_EQ(loaded.record.overlay.textSize, default_settings().overlay.textSize);
  EXPECT_EQ(loaded.record.overlay.maxLines, 5U);
  EXPECT_EQ(loaded.record.languageHints, (std::vector<std::string>{"en", "de"}));
  ASSERT_FALSE(loaded.record.snippets.empty());
  EXPECT_EQ(loaded.record.snippets[0].text, "Best, Ann");
  EXPECT_EQ(loaded.record.holdKey, HoldKey::rightOption);
  EXPECT_EQ(settings_start_notice(loaded, paths.settings_path).transform(store_notice_log),
            "Some of your settings could not be read and use their defaults: playSounds, "
            "overlay.textSize, languageHints[1], snippets[1].trigger. Your other settings are "
            "kept.");
  EXPECT_EQ(settings_file(), text) << "nothing is written at start";
  EXPECT_TRUE(kept_files().empty());
  ASSERT_TRUE(loaded.keep_before_save);

  // The fixture's state was not built from loaded, so the request to keep the file is passed on by
  // hand.
  state.keep_settings_before_save = true;
  ASSERT_TRUE(change_settings(state, [](Settings& s) { s.overlay.textSize = 16; }));
  const auto kept = kept_files();
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept.begin()->second, text) << "the file as it was, byte for byte";
  EXPECT_EQ(told,
            std::vector<std::string>{"Your settings file as it was before this change is kept as " +
                                     (dir.path() / kept.begin()->first).string() + "."});
  ASSERT_TRUE(change_settings(state, [](Settings& s) { s.overlay.textSize = 17; }));
  EXPECT_EQ(kept_files().size(), 1U) << "kept once";
}

// When the file cannot be copied aside, the save does not go over it.
TEST_F(SettingsStore, NoSaveGoesOverAFileThatCouldNotBeKept) {
  // A folder in the file's place cannot be copied as a file, which makes the keeping fail. The
  // inner folder shows afterwards whether anything was removed.
  fs::create_directories(paths.settings_path / "inside");
  state.keep_settings_before_save = true;
  const auto refused = write_settings_json(state, default_settings());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().file, paths.settings_path);
  EXPECT_TRUE(fs::is_directory(paths.settings_path / "inside"));
  // The flag stays set, so a later save has to keep the file before writing over it.
  EXPECT_TRUE(state.keep_settings_before_save);
}

TEST_F(SettingsStore, SaveWritesTheFileSwapsTheRecordAndPublishesTheCodes) {
  const struct {
    HoldKey hold_key;
    MouseButton mouse_button;
    std::uint8_t hold_code, mouse_code;
  } cases[] = {{HoldKey::rightCommand, MouseButton::back, 3, 2},
               {HoldKey::off, MouseButton::forward, 0, 3},
               {HoldKey::fn, MouseButton::middle, 1, 1},
               {HoldKey::rightOption, MouseButton::off, 2, 0},
               {HoldKey::ctrlWin, MouseButton::off, 5, 0},
               {HoldKey::rightControl, MouseButton::off, 4, 0}};
  for (const auto& c : cases) {
    Settings record = default_settings();
    record.holdKey = c.hold_key;
    record.mouseButton = c.mouse_button;
    // The record is saved as given, not normalised: ctrlWin comes back unchanged, though
    // normalize_settings would turn it into fn.
    ASSERT_TRUE(write_settings_json(state, record));
    EXPECT_EQ(read_settings(state), record);
    EXPECT_EQ(state.hold_key->load(), c.hold_code);
    EXPECT_EQ(state.mouse_button->load(), c.mouse_code);
    EXPECT_EQ(settings_file(), write_settings_pretty(record));
  }
  ASSERT_TRUE(write_settings_json(state, normalize_settings(default_settings())));
  ASSERT_TRUE(write_settings_json(state, normalize_settings(default_settings())));
  EXPECT_EQ(settings_file(), write_settings_pretty(default_settings())) << "saving twice";
}

TEST_F(SettingsStore, UnknownKeysAreGoneAfterTheNextSave) {
  write_settings_file(R"({"fromLaterVersion": {"x": 1}, "muteAudio": true})");
  // The record has no member for fromLaterVersion, so writing the record back leaves it out; until
  // that save the file still has it.
  Settings loaded = load_settings_at_start(paths.settings_path).record;
  EXPECT_TRUE(loaded.muteAudio);
  ASSERT_TRUE(write_settings_json(state, loaded));
  EXPECT_EQ(settings_file().find("fromLaterVersion"), std::string::npos);
}

TEST_F(SettingsStore, FailedSaveChangesNothing) {
  Settings first = default_settings();
  first.holdKey = HoldKey::rightOption;
  first.mouseButton = MouseButton::middle;
  ASSERT_TRUE(write_settings_json(state, first));
  const std::string before = settings_file();

  // A folder where the temporary file would go: the save cannot write it.
  fs::create_directories(dir.path() / "settings.json.tmp" / "x");
  Settings second = first;
  second.holdKey = HoldKey::off;
  second.mouseButton = MouseButton::back;
  const auto failed = write_settings_json(state, second);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().file, paths.settings_path);
  EXPECT_EQ(settings_file(), before);
  EXPECT_EQ(read_settings(state), first);
  // Still the codes of first; second would have published 0 and 2.
  EXPECT_EQ(state.hold_key->load(), 2);
  EXPECT_EQ(state.mouse_button->load(), 1);

  const auto change = change_settings(state, [](Settings& s) { s.muteAudio = true; });
  ASSERT_FALSE(change);
  EXPECT_EQ(read_settings(state), first);
}

TEST_F(SettingsStore, SaveIntoARemovedFolderFailsWithTheSaveError) {
  const auto folder = dir.path() / "app";
  AppState moved{app_paths_in(folder), default_settings(), AuthState{}, nullptr};
  const auto failed = write_settings_json(moved, default_settings());
  ASSERT_FALSE(failed);
  EXPECT_EQ(save_error_log(failed.error()), "Could not save " +
                                                (folder / "settings.json").string() +
                                                ": The file or its folder does not exist.");
}

TEST_F(SettingsStore, ChangeAnswersTheRecordBeforeAndAfter) {
  // The function normalises by itself because change_settings saves what it leaves in s.
  const auto change = change_settings(state, [](Settings& s) {
    s.translateTo = " DE ";
    s = normalize_settings(std::move(s));
  });
  ASSERT_TRUE(change);
  EXPECT_EQ(change->before, default_settings());
  EXPECT_EQ(change->after.translateTo, "de");
  EXPECT_EQ(read_settings(state), change->after);
  EXPECT_EQ(read_settings_file(settings_file()).value(), change->after);
}

// Two writers append to different lists of the same record. If reading, changing and saving were
// not one step under a lock, one writer could put back an old copy, and a list would end with
// fewer than 40 entries.
TEST_F(SettingsStore, ConcurrentChangesAreAllKept) {
  constexpr int rounds = 40;
  Settings start = default_settings();
  start.dictionary.clear();
  start.dismissedLanguages.clear();
  ASSERT_TRUE(write_settings_json(state, start));

  // Entries such as l0 survive only because nothing is normalised here; the digit would rule them
  // out as language codes.
  const auto add = [&](std::vector<std::string> Settings::*list, std::string prefix) {
    for (int i = 0; i < rounds; ++i) {
      const auto changed = change_settings(
          state, [&](Settings& s) { (s.*list).push_back(prefix + std::to_string(i)); });
      ASSERT_TRUE(changed) << save_error_log(changed.error());
    }
  };
  std::thread words(add, &Settings::dictionary, "word");
  std::thread languages(add, &Settings::dismissedLanguages, "l");
  std::thread reader([&] {
    for (int i = 0; i < rounds; ++i) {
      const Settings seen = read_settings(state);
      ASSERT_LE(seen.dictionary.size(), static_cast<std::size_t>(rounds));
    }
  });
  words.join();
  languages.join();
  reader.join();

  const Settings final_record = read_settings(state);
  EXPECT_EQ(final_record.dictionary.size(), static_cast<std::size_t>(rounds));
  EXPECT_EQ(final_record.dismissedLanguages.size(), static_cast<std::size_t>(rounds));
  // Memory and file agree only if both take the saves of the two threads in the same order.
  EXPECT_EQ(read_settings_file(settings_file()).value(), final_record)
      << "the file holds the record of the last save";
}

TEST_F(SettingsStore, ReadersDoNotWaitForASave) {
  // A save in progress holds the save lock; a reader must still get its copy at once.
  std::lock_guard saving(state.settings_save);
  // This thread already holds the lock, so a reader that took it would hang here rather than fail.
  EXPECT_EQ(read_settings(state), default_settings());
}

}  // namespace
}  // namespace brisel::state
