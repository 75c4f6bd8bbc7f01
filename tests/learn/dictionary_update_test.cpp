/*
 * Runs the dictionary update against an application state whose settings live in a temporary
 * directory, then looks at the returned words, the dictionary in memory and whether a settings
 * file appeared. It also checks the wording of the toast that announces learned words.
 */
#include "learn/dictionary_update.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "state/app_paths.hpp"
#include "state/settings_normalize.hpp"
#include "state/settings_store.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::learn {
namespace {

using Words = std::vector<std::string>;

// start_with must run first in each test, since app is null until then. A second call replaces the
// state but keeps the directory, so saved() would still see a file written earlier.
class DictionaryUpdate : public ::testing::Test {
 protected:
  void start_with(Words dictionary) {
    state::Settings settings = state::default_settings();
    settings.dictionary = std::move(dictionary);
    app = std::make_unique<state::AppState>(state::app_paths_in(dir.path()), settings,
                                            state::AuthState{}, nullptr);
  }
  Words dictionary() { return state::read_settings(*app).dictionary; }
  bool saved() { return std::filesystem::exists(state::app_paths_in(dir.path()).settings_path); }

  // Declared before app, so the directory outlives the state that uses its paths.
  test::TempDir dir;
  std::unique_ptr<state::AppState> app;
};

// Matching ignores case and the stored spelling wins: "IPHONE" leaves "iPhone" as it was. New
// words go to the end in the order given.
TEST_F(DictionaryUpdate, AddsOnlyNewWordsAndSaves) {
  start_with({"Kubernetes", "iPhone"});
  const auto added = add_learned_words(*app, {"IPHONE", "Brisel", "kubernetes", "NASA"});
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, (Words{"Brisel", "NASA"}));
  EXPECT_EQ(dictionary(), (Words{"Kubernetes", "iPhone", "Brisel", "NASA"}));
  EXPECT_TRUE(saved());
}

TEST_F(DictionaryUpdate, KnownWordsOrAFullDictionaryAddNothing) {
  start_with({"iPhone"});
  EXPECT_EQ(add_learned_words(*app, {"iphone"}), Words{});
  EXPECT_FALSE(saved()) << "nothing new: nothing written";

  // Filled exactly to the limit, so even one new word has no room.
  Words full;
  for (std::size_t i = 0; i < state::max_dictionary_words; ++i)
    full.push_back("word" + std::to_string(i));
  start_with(full);
  EXPECT_EQ(add_learned_words(*app, {"Brisel"}), Words{});
  EXPECT_EQ(dictionary(), full) << "the older words stay";
}

TEST_F(DictionaryUpdate, ToastQuotesEachWord) {
  EXPECT_EQ(learned_toast_text({"Brisel", "NASA"}),
            "Added \u201CBrisel\u201D, \u201CNASA\u201D to your dictionary");
}

}  // namespace
}  // namespace brisel::learn
