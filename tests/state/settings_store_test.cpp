#include "state/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"
#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

namespace fs = std::filesystem;

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override { set_current_ui_language("en"); }

  test::TempDir dir;
  AppPaths paths = app_paths_in(dir.path());
  AppState state{paths, default_settings(), AuthState{}, nullptr};

  void write_settings_file(std::string_view bytes) {
    ASSERT_TRUE(support::write_file(paths.settings_path, bytes, support::FileMode::standard));
  }
  std::string settings_file() { return support::read_file(paths.settings_path).value_or(""); }
};

TEST_F(SettingsStore, StartsFromDefaultsWhenTheFileIsUnusableAndNeverWritesIt) {
  const std::string_view unusable[] = {
      "",
      "{\"holdKey\": \"off\"",
      "{\"dictionary\": [\"\xc3\x28\"]}",
      // A body that differs from the defaults, so that reading past the mark would show.
      "\xef\xbb\xbf{\"holdKey\": \"off\"}",
      "{\"voiceCommands\": 1}",
      "{\"holdKey\": \"off\", \"holdKey\": \"fn\"}",
      "{\"holdKey\": \"off\"} trailing",
      "[\"off\", null, [], [], true, true, true, true, false, null, 600, \"light\", {}, true, [], "
      "\"en\", true, null, true, {}, null, {}, null, null, null, null, \"off\", false, "
      "\"forever\", true, true, [], \"surplus\"]",
  };
  const Settings defaults = normalize_settings(default_settings());
  for (const auto bytes : unusable) {
    write_settings_file(bytes);
    EXPECT_EQ(load_settings_at_start(paths.settings_path), defaults) << bytes;
    EXPECT_EQ(settings_file(), bytes) << "the bad file stays until the next save";
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
  }
  fs::remove(paths.settings_path);
  EXPECT_EQ(load_settings_at_start(paths.settings_path), defaults);
  EXPECT_FALSE(fs::exists(paths.settings_path)) << "no file is created at start";
}

TEST_F(SettingsStore, StartNormalisesAReadableFileWithoutSavingIt) {
  const std::string text =
      R"({"holdKey":"ctrlWin","overlay":{"textSize":30},"snippets":[{"trigger":"hi","text":"hello"}]})";
  write_settings_file(text);
  const Settings loaded = load_settings_at_start(paths.settings_path);
  EXPECT_EQ(loaded.holdKey, HoldKey::fn);
  EXPECT_EQ(loaded.overlay, (OverlaySettings{true, 24, 3, OverlayPosition::bottomCenter}));
  ASSERT_EQ(loaded.snippets.size(), 1u);
  EXPECT_EQ(loaded.snippets[0].id.size(), 36u);
  EXPECT_EQ(settings_file(), text);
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
  Settings loaded = load_settings_at_start(paths.settings_path);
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

TEST_F(SettingsStore, ConcurrentChangesAreAllKept) {
  constexpr int rounds = 40;
  Settings start = default_settings();
  start.dictionary.clear();
  start.dismissedLanguages.clear();
  ASSERT_TRUE(write_settings_json(state, start));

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
  EXPECT_EQ(read_settings_file(settings_file()).value(), final_record)
      << "the file holds the record of the last save";
}

TEST_F(SettingsStore, ReadersDoNotWaitForASave) {
  // A save in progress holds the save lock; a reader must still get its copy at once.
  std::lock_guard saving(state.settings_save);
  EXPECT_EQ(read_settings(state), default_settings());
}

}  // namespace
}  // namespace brisel::state
