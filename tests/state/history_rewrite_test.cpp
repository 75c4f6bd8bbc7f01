/*
 * Exercises the two rewrites of an entry already in the store: going back to the text as spoken,
 * and taking over the result of a new transcription. The fixture builds the store in memory
 * without writing it, then a test calls one rewrite by entry id. It compares the returned entry
 * with what the store now holds: the entries, the running totals and last_text. Because the
 * fixture saves nothing, the history file turning up on disk is the sign that the rewrite saved.
 */
#include "state/history_rewrite.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

// Two entries, newest first; the older one failed.
class HistoryRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    store.path = dir.path() / "history.json";
    store.audio_dir = dir.path() / "audio";
    HistoryEntry newer;
    newer.id = "new";
    newer.text = "Hello, world.";
    newer.createdAt = 2000;
    newer.durationMs = 900;
    newer.words = 2;
    newer.rawText = "hello world";
    newer.app = "Editor";
    newer.polished = true;
    newer.hasAudio = true;
    HistoryEntry failed;
    failed.id = "old";
    failed.createdAt = 1000;
    failed.durationMs = 400;
    failed.failed = true;
    failed.error = "network";
    store.entries = {newer, failed};
    // Counts the newer entry alone: the 400 ms of the failed one are left out, so a later rewrite
    // that turns it into a success has something to add.
    store.totals = {.words = 2, .dictations = 1, .durationMs = 900, .since = 2000};
  }
  bool saved() const { return std::filesystem::exists(store.path); }

  test::TempDir dir;
  HistoryStore store;
};

TEST_F(HistoryRewrite, UndoPutsBackTheWordsAsSpoken) {
  struct Case {
    const char* unpolished;
    const char* text;
    std::optional<std::string> raw_text;
  };
  // The text is trimmed first, then compared with the raw text. "hello world " becomes equal to
  // "hello world", so no raw text is kept; "hello there world" differs, so the raw text stays.
  const Case cases[] = {
      {"hello world ", "hello world", std::nullopt},  // says what the raw text said
      {"hello there world\n", "hello there world", "hello world"},
  };
  for (const auto& c : cases) {
    // Restores the entries and totals, because the previous case has already reverted "new" in
    // this same store.
    SetUp();
    const auto entry = revert_entry_text(store, "new", c.unpolished);
    ASSERT_TRUE(entry) << c.unpolished;
    EXPECT_EQ(entry->text, c.text);
    EXPECT_EQ(entry->rawText, c.raw_text) << c.unpolished;
    EXPECT_FALSE(entry->polished);
    EXPECT_EQ(entry->words, count_words(c.text));
    EXPECT_EQ(store.entries.front(), *entry);
    EXPECT_EQ(store.last_text, c.text) << "the newest entry is what paste-last pastes";
    EXPECT_TRUE(saved());
  }
}

TEST_F(HistoryRewrite, AnEntryThatIsGoneChangesNothing) {
  const auto before = store.entries;
  EXPECT_EQ(revert_entry_text(store, "deleted", "text"), std::nullopt);
  EXPECT_EQ(rewrite_retranscribed_entry(store, "deleted", RetranscribedText{}), std::nullopt);
  EXPECT_EQ(store.entries, before);
  EXPECT_FALSE(saved());
}

TEST_F(HistoryRewrite, RetranscriptionOfAFailedEntryJoinsTheTotals) {
  const auto entry = rewrite_retranscribed_entry(store, "old",
                                                 {.text = "three new words",
                                                  .raw_text = "  ",
                                                  .polished = true,
                                                  .mode = DictationTask::translate});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text, "three new words");
  EXPECT_EQ(entry->rawText, std::nullopt) << "a blank raw text is none";
  EXPECT_TRUE(entry->polished);
  EXPECT_EQ(entry->mode, DictationTask::translate);
  EXPECT_FALSE(entry->failed);
  EXPECT_EQ(entry->error, std::nullopt);
  // A default HistoryEntry has inserted set to true and the fixture leaves it so; the rewrite
  // itself must have cleared it.
  EXPECT_FALSE(entry->inserted);
  EXPECT_EQ(entry->words, 3u);
  EXPECT_EQ(entry->createdAt, 1000u);
  // The entry counts now that it no longer fails: 2 + 3 words, 1 + 1 dictations, 900 + 400 ms, and
  // since moves back from 2000 to the entry's own 1000.
  EXPECT_EQ(store.totals, (Totals{.words = 5, .dictations = 2, .durationMs = 1300, .since = 1000}));
  EXPECT_EQ(store.last_text, std::nullopt) << "not the newest entry";
  EXPECT_TRUE(saved());
}

TEST_F(HistoryRewrite, RetranscriptionOfAFinishedEntryLeavesTheTotals) {
  const Totals before = store.totals;
  // This entry was counted when it first succeeded. Its text shrinks from two words to one, yet
  // totals.words stays at 2.
  const auto entry = rewrite_retranscribed_entry(store, "new",
                                                 {.text = "again",
                                                  .raw_text = "again raw",
                                                  .polished = false,
                                                  .mode = DictationTask::dictate});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->rawText, "again raw");
  EXPECT_EQ(entry->app, "Editor");
  EXPECT_TRUE(entry->hasAudio);
  EXPECT_EQ(store.totals, before);
  EXPECT_EQ(store.last_text, "again");
}

}  // namespace
}  // namespace brisel::state
