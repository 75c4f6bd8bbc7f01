#include "state/store_notices.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/i18n.hpp"
#include "state/recordings.hpp"
#include "state/scratchpad_store.hpp"
#include "state/settings_store.hpp"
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
    auto notices =
        std::make_shared<StoreNotices>([&told](const std::string& text) { told.push_back(text); });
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

}  // namespace
}  // namespace brisel::state
