/*
 * Checks the state set up at start: where the folders lie, how the application folder is created,
 * what a new AppState holds, and which calls reach the shell when the account changes or the
 * window is brought forward. The folder rules take the XDG value and the home folder as arguments,
 * so one table can try each combination without touching the environment. RecordingEvents takes
 * the shell's place and keeps the calls in order, which lets the tests compare whole sequences.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/app_events.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

namespace fs = std::filesystem;

// Records what the state asks of the shell, in order.
class RecordingEvents final : public AppEvents {
 public:
  // When false, no label is reported as an existing window.
  bool has_main = true;
  std::vector<std::string> calls;

  void emit(std::string_view event, std::string payload_json) override {
    calls.push_back("emit " + std::string(event) + " " + payload_json);
  }
  // Answers without being recorded, so the expected lists hold only actions and not questions.
  bool window_exists(std::string_view label) override { return has_main && label == "main"; }
  void unminimize_window(std::string_view label) override {
    calls.push_back("unminimize " + std::string(label));
  }
  void show_window(std::string_view label) override {
    calls.push_back("show " + std::string(label));
  }
  void focus_window(std::string_view label) override {
    calls.push_back("focus " + std::string(label));
  }
  void show_application() override { calls.push_back("show application"); }
};

TEST(AppPaths, FoldersFollowXdgDataHomeAndXdgStateHome) {
  using Choice = std::expected<fs::path, std::string> (*)(std::optional<std::string_view>,
                                                          const std::optional<fs::path>&);
  struct Case {
    // Both folder functions have the same signature, so a pointer to either lets one table check
    // them by the same rules.
    Choice choice;
    std::optional<std::string_view> xdg_home;
    std::optional<fs::path> home;
    std::optional<fs::path> folder;  // none: an error
  };
  // An absolute XDG value wins and needs no home folder. Otherwise the home folder is used with
  // .local/share or .local/state, and without one there is an error. Empty and relative values
  // count as unset: "relative/data" with "/home/u" gives a folder under "/home/u/.local/share".
  const Case cases[] = {
      {application_folder_for, "/data", "/home/u", "/data/com.parlwise.brisel"},
      {application_folder_for, std::nullopt, "/home/u", "/home/u/.local/share/com.parlwise.brisel"},
      {application_folder_for, "", "/home/u", "/home/u/.local/share/com.parlwise.brisel"},
      // A relative XDG_DATA_HOME is ignored.
      {application_folder_for, "relative/data", "/home/u",
       "/home/u/.local/share/com.parlwise.brisel"},
      {application_folder_for, "/data", std::nullopt, "/data/com.parlwise.brisel"},
      // No home folder: an error, never a folder somewhere else.
      {application_folder_for, std::nullopt, std::nullopt, std::nullopt},
      {application_folder_for, "relative/data", std::nullopt, std::nullopt},
      // The state folder, which outlives the session, by the same rules.
      {state_folder_for, "/state", "/home/u", "/state/com.parlwise.brisel"},
      {state_folder_for, std::nullopt, "/home/u", "/home/u/.local/state/com.parlwise.brisel"},
      {state_folder_for, "relative/state", "/home/u", "/home/u/.local/state/com.parlwise.brisel"},
      {state_folder_for, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto folder = c.choice(c.xdg_home, c.home);
    // Spells out a missing value, so that an unset variable and an empty one can be told apart
    // when a case fails.
    const std::string label = std::string(c.xdg_home.value_or("(unset)")) + " / " +
                              (c.home ? c.home->string() : "(no home)");
    if (c.folder) {
      ASSERT_TRUE(folder) << label;
      EXPECT_EQ(*folder, *c.folder) << label;
    } else {
      ASSERT_FALSE(folder) << label;
      EXPECT_NE(folder.error().find("home folder"), std::string::npos) << label;
    }
  }

  // The paths are only joined to the given folder; "/f" need not exist.
  const AppPaths paths = app_paths_in("/f");
  EXPECT_EQ(paths.settings_path, fs::path("/f/settings.json"));
  EXPECT_EQ(paths.secrets_path, fs::path("/f/secrets.json"));
  EXPECT_EQ(paths.history_path, fs::path("/f/history.json"));
  EXPECT_EQ(paths.audio_dir, fs::path("/f/audio"));
  EXPECT_EQ(paths.scratchpad_path, fs::path("/f/scratchpad.json"));
}

TEST(AppPaths, FolderIsCreatedOwnerOnly) {
  test::TempDir dir;
  // The XDG value is absolute, so "/nowhere" is not used. The "data" folder does not exist yet, so
  // the parent has to be created along with the folder itself.
  const auto folder = application_folder_for((dir.path() / "data").string(), "/nowhere").value();
  ASSERT_TRUE(prepare_application_folder(folder));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // A folder needs the execute bit to be entered, hence 0700 here where the secrets file has 0600.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(AppStateTest, StartsWithTheLoadedValuesAndSeededCells) {
  Settings settings = default_settings();
  // Both values differ from what the next test finds in a default state or are fixed by number
  // below, so the cells are seen to be filled from the given settings.
  settings.holdKey = HoldKey::off;
  settings.mouseButton = MouseButton::forward;
  AuthState account{"token",
                    UserSummary{"u1", "a@b.c", std::nullopt, std::nullopt, 3600, 0, "basic"}};
  const AppState state(app_paths_in("/f"), settings, account, nullptr);

  EXPECT_EQ(state.settings_path, fs::path("/f/settings.json"));
  EXPECT_EQ(state.audio_dir, fs::path("/f/audio"));
  // The cells hold number codes instead of the enum values: off is 0 and forward is 3.
  EXPECT_EQ(state.hold_key->load(), 0);
  EXPECT_EQ(state.mouse_button->load(), 3);
  // What is not passed in starts at rest: idle, no errors, no waiting update, no held key.
  EXPECT_EQ(state.phase.copy(), OverlayPhase::idle);
  EXPECT_TRUE(state.shortcut_errors.copy().empty());
  EXPECT_FALSE(state.pending_update.copy().has_value());
  EXPECT_FALSE(state.hold_key_active.load());
  EXPECT_EQ(auth_snapshot(state), account);
}

TEST(AppStateTest, DefaultSettingsSeedTheDefaultHoldKeyCode) {
  const AppState state(app_paths_in("/f"), default_settings(), AuthState{}, nullptr);
  // Compared with the code of the default, not with a fixed number, so another default key does
  // not break the test. The mouse button's default is fixed at 0.
  EXPECT_EQ(state.hold_key->load(), hold_key_code(default_settings().holdKey));
  EXPECT_EQ(state.mouse_button->load(), 0);
  EXPECT_EQ(auth_snapshot(state), AuthState{});
}

TEST(AppEventsTest, AccountChangeAndMainWindow) {
  RecordingEvents events;
  // The event carries null and not the account, so a listener learns only that something changed.
  emit_account_changed(events);
  show_main_window(events);
  // The arguments and the folder of the second start have no effect; it only brings the window
  // forward, with the same four calls as show_main_window.
  single_instance_callback(events, {"--ignored"}, "/tmp");
  // The order is part of the check: the window is restored and shown before it gets the focus, and
  // the application comes last.
  const std::vector<std::string> bring_forward = {"unminimize main", "show main", "focus main",
                                                  "show application"};
  std::vector<std::string> expected = {"emit brisel://account null"};
  expected.insert(expected.end(), bring_forward.begin(), bring_forward.end());
  expected.insert(expected.end(), bring_forward.begin(), bring_forward.end());
  EXPECT_EQ(events.calls, expected);

  RecordingEvents no_window;
  // The three window calls depend on the window being there; showing the application does not.
  no_window.has_main = false;
  show_main_window(no_window);
  EXPECT_EQ(no_window.calls, std::vector<std::string>{"show application"});
}

}  // namespace
}  // namespace brisel::state
