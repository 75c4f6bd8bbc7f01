/*
 * Pins down the history file format and the behaviour of the store built on it. Two sample entries
 * and a literal JSON text fix what the writers produce, and a table of small variations fixes what
 * the reader accepts. The store tests then work in a temporary directory with a hand-driven clock:
 * they record, load, expire and save entries, and look at both the store in memory and the file on
 * disk. The last tests cover the events that carry an entry and the word count behind the totals.
 */
#include "state/history.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "state/app_events.hpp"
#include "state/history_json.hpp"
#include "support/files.hpp"
#include "support/uuid.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

using namespace std::chrono_literals;

// Signed because the clock takes it so; the tests cast it to std::uint64_t before comparing it
// with createdAt or since.
constexpr std::int64_t start_millis = 1'700'000'000'000;

// Fills every optional member except error, and its text holds quotes and a line break so that the
// writer has to escape them.
HistoryEntry full_entry() {
  return HistoryEntry{.id = "0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0e",
                      .text = "Hallo \"Welt\"\n",
                      .createdAt = 1'700'000'000'000,
                      .durationMs = 2500,
                      .words = 2,
                      .inserted = false,
                      .rawText = "hallo welt",
                      .app = "Mail",
                      .appCategory = AppCategory::email,
                      .mode = DictationTask::translate,
                      .polished = true,
                      .failed = false,
                      .error = std::nullopt,
                      .hasAudio = true};
}

// Leaves text, words, inserted, mode and the other optional members at their defaults, so the JSON
// expected for it also shows what those defaults are: inserted true and mode dictate.
HistoryEntry failed_entry() {
  HistoryEntry entry;
  entry.id = "7f1d2c3b-4a5e-4b6c-8d7e-9f0a1b2c3d4e";
  entry.createdAt = 1'699'999'999'000;
  entry.durationMs = 800;
  entry.failed = true;
  entry.error = "No speech";
  return entry;
}

// Compared byte for byte, so member order, two-space indentation and the lack of a final line
// break all matter. In this raw string \" and \n are two characters each, just as they stand in
// the file. Optional members without a value are left out: the first entry has no error, the
// second no rawText, app or appCategory.
constexpr std::string_view history_fixture = R"({
  "entries": [
    {
      "id": "0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0e",
      "text": "Hallo \"Welt\"\n",
      "createdAt": 1700000000000,
      "durationMs": 2500,
      "words": 2,
      "inserted": false,
      "rawText": "hallo welt",
      "app": "Mail",
      "appCategory": "email",
      "mode": "translate",
      "polished": true,
      "failed": false,
      "hasAudio": true
    },
    {
      "id": "7f1d2c3b-4a5e-4b6c-8d7e-9f0a1b2c3d4e",
      "text": "",
      "createdAt": 1699999999000,
      "durationMs": 800,
      "words": 0,
      "inserted": true,
      "mode": "dictate",
      "polished": false,
      "failed": true,
      "error": "No speech",
      "hasAudio": false
    }
  ],
  "totals": {
    "words": 2,
    "dictations": 1,
    "durationMs": 2500,
    "since": 1700000000000
  }
})";

void write_text(const std::filesystem::path& path, std::string_view text) {
  // Binary mode keeps line breaks as they are, and the temporary stream closes at the end of the
  // statement, so the file is complete when this returns.
  std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(const std::filesystem::path& path) {
  // A file that can't be read gives a visible marker, so a comparison fails with a readable
  // message.
  return support::read_file(path).value_or("<missing>");
}

TEST(HistoryFile, WritesTheFixtureByteForByteAndReadsItBack) {
  const std::vector entries{full_entry(), failed_entry()};
  const Totals totals{2, 1, 2500, 1'700'000'000'000};
  EXPECT_EQ(write_history_file_json(entries, totals), history_fixture);

  const auto read = read_history_file(history_fixture);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->entries, entries);
  EXPECT_EQ(read->totals, totals);

  // An empty list stays on one line as [], and the totals are written even when they are all zero.
  EXPECT_EQ(write_history_file_json({}, Totals{}),
            "{\n  \"entries\": [],\n  \"totals\": {\n    \"words\": 0,\n    \"dictations\": 0,\n"
            "    \"durationMs\": 0,\n    \"since\": 0\n  }\n}");
}

TEST(HistoryFile, CompactEntryLeavesAbsentMembersOut) {
  EXPECT_EQ(write_history_entry_json(failed_entry()),
            R"({"id":"7f1d2c3b-4a5e-4b6c-8d7e-9f0a1b2c3d4e","text":"","createdAt":1699999999000,)"
            R"("durationMs":800,"words":0,"inserted":true,"mode":"dictate","polished":false,)"
            R"("failed":true,"error":"No speech","hasAudio":false})");
  EXPECT_EQ(write_totals_json(Totals{5, 2, 900, 12}),
            R"({"words":5,"dictations":2,"durationMs":900,"since":12})");
}

// One entry object inside a file, with `members` spliced in after the required ones.
std::string file_with_entry(std::string_view members, std::string_view totals = "") {
  // Both arguments must bring their own leading comma, as they are appended directly after the 3
  // and the closing bracket. Passing ,"words":4 therefore yields an object with words twice.
  std::string text = R"({"entries":[{"id":"a","text":"t","createdAt":1,"durationMs":2,"words":3)";
  text += members;
  text += "}]";
  text += totals;
  text += "}";
  return text;
}

TEST(HistoryFile, ReadingRules) {
  struct Case {
    std::string text;
    bool readable;
    const char* why;
  };
  // A single bad member makes the whole file unreadable, not just its entry. Null stands for "no
  // value" in the four optional members but is refused for mode, hasAudio and totals. Numbers must
  // be written as non-negative integers, so even 1.0 fails. The truncated case keeps 30
  // characters, which ends right after the opening quote of the text value.
  const Case cases[] = {
      {file_with_entry(""), true, "only the required members"},
      {file_with_entry(R"(,"other":{"x":[1]})"), true, "unknown members are skipped"},
      {file_with_entry(R"(,"rawText":null,"app":null,"error":null,"appCategory":null)"), true,
       "null optional members"},
      {file_with_entry(R"(,"mode":null)"), false, "mode null"},
      {file_with_entry(R"(,"mode":"shout")"), false, "unknown mode"},
      {file_with_entry(R"(,"appCategory":"games")"), false, "unknown category"},
      {file_with_entry(R"(,"inserted":1)"), false, "inserted not boolean"},
      {file_with_entry(R"(,"hasAudio":null)"), false, "hasAudio null"},
      {file_with_entry(R"(,"app":5)"), false, "app a number"},
      {file_with_entry(R"(,"words":4)"), false, "duplicate member"},
      {R"({"entries":[{"id":"a","text":"t","createdAt":1,"durationMs":2}]})", false,
       "words missing"},
      {R"({"entries":[{"id":"a","text":"t","createdAt":-1,"durationMs":2,"words":3}]})", false,
       "negative createdAt"},
      {R"({"entries":[{"id":"a","text":"t","createdAt":1.0,"durationMs":2,"words":3}]})", false,
       "fractional createdAt"},
      {R"({"entries":[{"id":7,"text":"t","createdAt":1,"durationMs":2,"words":3}]})", false,
       "id not a string"},
      {file_with_entry("", R"(,"totals":{"words":1})"), true, "partial totals"},
      {file_with_entry("", R"(,"totals":null)"), false, "totals null"},
      {file_with_entry("", R"(,"totals":{"since":-5})"), false, "negative total"},
      {R"({"totals":{}})", false, "entries missing"},
      {R"({"entries":{}})", false, "entries not an array"},
      {R"([])", false, "root not an object"},
      {file_with_entry("") + " x", false, "trailing characters"},
      {file_with_entry("").substr(0, 30), false, "truncated"},
      {"", false, "empty file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_history_file(c.text).has_value(), c.readable) << c.why;
  }
}

TEST(HistoryFile, DefaultsOfAbsentMembers) {
  const auto read = read_history_file(file_with_entry(""));
  ASSERT_TRUE(read);
  const HistoryEntry& entry = read->entries.at(0);
  EXPECT_TRUE(entry.inserted);
  EXPECT_EQ(entry.mode, DictationTask::dictate);
  EXPECT_FALSE(entry.polished || entry.failed || entry.hasAudio);
  EXPECT_FALSE(entry.rawText || entry.app || entry.appCategory || entry.error);
  EXPECT_EQ(read->totals, Totals{});
}

class HistoryStoreTest : public testing::Test {
 protected:
  // Must stay declared before path and audio: members are initialised in declaration order, and
  // both of those call dir.path().
  test::TempDir dir;
  runtime::ManualClock clock{start_millis};
  std::filesystem::path path = dir.path() / "history.json";
  std::filesystem::path audio = dir.path() / "audio";

  HistoryStore empty_store(HistoryRetention retention = HistoryRetention::forever) {
    // Values go by position, so a change in the order of HistoryStore's members has to be followed
    // here. No file is created; path first comes into being with a save.
    return HistoryStore{path, audio, {}, {}, std::nullopt, retention, nullptr, std::nullopt};
  }

  static NewHistoryEntry dictation(std::string text, std::uint64_t duration = 1000) {
    NewHistoryEntry input;
    input.text = std::move(text);
    input.durationMs = duration;
    input.inserted = true;
    return input;
  }
};

TEST_F(HistoryStoreTest, MissingOrDamagedFilesLoadEmptyAndAreNotRewritten) {
  auto store = load_history(path, audio, HistoryRetention::forever);
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(store.totals, Totals{});
  EXPECT_FALSE(std::filesystem::exists(path));

  // Valid JSON that breaks one reading rule, so the load must give up on the entry that is
  // otherwise complete and still leave the file's bytes alone.
  const std::string damaged = file_with_entry(R"(,"mode":null)");
  write_text(path, damaged);
  store = load_history(path, audio, HistoryRetention::forever);
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(file_text(path), damaged);
}

TEST_F(HistoryStoreTest, TotalsThatCountNoDictationAreRebuiltFromEntriesThatDidNotFail) {
  write_text(path, R"({"entries":[
    {"id":"a","text":"one two","createdAt":300,"durationMs":20,"words":2},
    {"id":"b","text":"","createdAt":100,"durationMs":50,"words":0,"failed":true},
    {"id":"c","text":"three","createdAt":200,"durationMs":10,"words":1}],
    "totals":{"words":5,"dictations":0,"durationMs":7,"since":0}})");
  const auto store = load_history(path, audio, HistoryRetention::forever);
  // With dictations at 0, the entries that did not fail are added to the stored figures: words 5 +
  // (2 + 1), duration 7 + (20 + 10). Since becomes 200, the earliest of 300 and 200; the failed
  // entry's 100 is ignored.
  EXPECT_EQ(store.totals, (Totals{5 + 3, 2, 7 + 30, 200}));
  // Loading entries does not bring back a last text.
  EXPECT_FALSE(store.last_text);

  // Four dictations are already counted, so the totals are taken as stored even though they don't
  // match the single entry.
  write_text(path, R"({"entries":[{"id":"a","text":"x","createdAt":3,"durationMs":2,"words":1}],
    "totals":{"words":9,"dictations":4,"durationMs":9,"since":1}})");
  EXPECT_EQ(load_history(path, audio, HistoryRetention::forever).totals, (Totals{9, 4, 9, 1}));
}

TEST_F(HistoryStoreTest, RecordingAddsTheEntryCountsItAndSaves) {
  auto store = empty_store();
  auto input = dictation("  Hello   there \n", 1500);
  input.rawText = "hello there";
  input.app = "Editor";
  input.appCategory = AppCategory::code;
  const auto entry = record_history_entry(store, input, clock);

  EXPECT_TRUE(support::is_uuid(entry.id));
  EXPECT_EQ(entry.words, 2U);
  EXPECT_EQ(entry.createdAt, static_cast<std::uint64_t>(start_millis));
  EXPECT_EQ(entry.rawText, "hello there");
  EXPECT_FALSE(entry.hasAudio);
  EXPECT_EQ(store.entries, std::vector{entry});
  EXPECT_EQ(store.totals, (Totals{2, 1, 1500, static_cast<std::uint64_t>(start_millis)}));
  // Kept exactly as dictated, outer spaces and line break included, although the word count sees
  // just two words.
  EXPECT_EQ(store.last_text, "  Hello   there \n");
  EXPECT_EQ(file_text(path), write_history_file_json(store.entries, store.totals));
  // Owner read and write and nothing else: the file holds what the user said.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HistoryStoreTest, FailedAndBlankDictationsLeaveTotalsOrLastTextAlone) {
  auto store = empty_store();
  record_history_entry(store, dictation("first"), clock);
  auto failed = dictation("");
  failed.failed = true;
  failed.error = "Microphone blocked";
  const auto entry = record_history_entry(store, failed, clock);
  EXPECT_TRUE(entry.failed);
  EXPECT_EQ(entry.error, "Microphone blocked");
  // The failed dictation is listed as an entry but leaves the count at 1.
  EXPECT_EQ(store.totals.dictations, 1U);
  EXPECT_EQ(store.last_text, "first");

  // Made of ordinary spaces around a no-break space, which counts as white space too. Such a
  // dictation did not fail, so it raises the count to 2, but it does not replace the last text.
  auto blank = dictation(" \u00a0 ");
  blank.rawText = " \t ";
  const auto counted = record_history_entry(store, blank, clock);
  EXPECT_FALSE(counted.rawText) << "a raw text of white space is not kept";
  EXPECT_EQ(store.totals.dictations, 2U);
  EXPECT_EQ(store.last_text, "first");
  EXPECT_EQ(write_history_entry_json(counted).find("rawText"), std::string::npos);
}

TEST_F(HistoryStoreTest, RetentionNeverKeepsNoEntriesButCountsAndSaves) {
  auto store = empty_store(HistoryRetention::never);
  record_history_entry(store, dictation("kept nowhere"), clock);
  // The entry is dropped from the list, while its share in the totals and the last text stay.
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(store.totals.dictations, 1U);
  EXPECT_EQ(store.last_text, "kept nowhere");
  // Reads the file back to show that the totals reached the disk, although there was no entry to
  // keep.
  const auto saved = load_history(path, audio, HistoryRetention::never);
  EXPECT_EQ(saved.totals.dictations, 1U);
}

TEST_F(HistoryStoreTest, RetentionTable) {
  const auto now = static_cast<std::uint64_t>(start_millis);
  const auto at = [](std::uint64_t created) {
    // Borrows the failed sample for its other members; retention looks at the creation time, and
    // the id just keeps the entries apart.
    HistoryEntry entry = failed_entry();
    entry.id = std::to_string(created);
    entry.createdAt = created;
    return entry;
  };
  struct Case {
    HistoryRetention retention;
    std::vector<std::uint64_t> created;
    std::vector<std::uint64_t> kept;
    bool dropped;
  };
  // A day is 86'400'000 ms. An entry of exactly that age is kept and one a single millisecond
  // older goes. The last column is the return value, which is true when something was dropped;
  // with never and an empty list it is false.
  const Case cases[] = {
      {HistoryRetention::forever, {now, 5}, {now, 5}, false},
      {HistoryRetention::never, {now, 5}, {}, true},
      {HistoryRetention::never, {}, {}, false},
      {HistoryRetention::day,
       {now, now - 86'400'000, now - 86'400'001, 5},
       {now, now - 86'400'000},
       true},
      {HistoryRetention::day, {now, now - 1000}, {now, now - 1000}, false},
  };
  for (const auto& c : cases) {
    auto store = empty_store(c.retention);
    for (const auto created : c.created) {
      store.entries.push_back(at(created));
    }
    EXPECT_EQ(apply_history_retention(store, clock), c.dropped);
    std::vector<std::uint64_t> kept;
    for (const auto& entry : store.entries) {
      kept.push_back(entry.createdAt);
    }
    EXPECT_EQ(kept, c.kept);
  }

  // At 1000 ms the clock stands less than a day after zero. A plain unsigned 1000 - 86'400'000
  // would wrap round to a huge cutoff and drop the entry; with the cutoff at 0, an entry created
  // at 0 is not older and stays.
  runtime::ManualClock early{1000};
  auto store = empty_store(HistoryRetention::day);
  store.entries.push_back(at(0));
  EXPECT_FALSE(apply_history_retention(store, early)) << "the cutoff stops at 0";
}

TEST_F(HistoryStoreTest, TheThousandAndFirstEntryDropsTheOldestAndItsRecording) {
  auto store = empty_store();
  for (int i = 0; i < 1000; ++i) {
    HistoryEntry entry = failed_entry();
    // Recordings are named after the entry id, so each entry needs its own. The creation times are
    // all equal here, which leaves the position in the list to say which one is oldest: the last.
    entry.id = support::new_uuid_v4();
    store.entries.push_back(entry);
  }
  const std::string oldest = store.entries.back().id;
  // Opening a file for writing does not create its directory, so without this the two recordings
  // below would not exist.
  std::filesystem::create_directories(audio);
  write_text(audio / (oldest + ".wav"), "RIFF");
  write_text(audio / (store.entries.front().id + ".wav"), "RIFF");

  const auto entry = record_history_entry(store, dictation("newest"), clock);
  EXPECT_EQ(store.entries.size(), max_history_entries);
  EXPECT_EQ(store.entries.front().id, entry.id);
  EXPECT_FALSE(find_history_entry(store.entries, oldest));
  EXPECT_FALSE(std::filesystem::exists(audio / (oldest + ".wav")));
  // The former front entry has moved to index 1 behind the new one. Its recording must survive,
  // which shows that the clean-up takes the dropped entry's file and not the whole directory.
  EXPECT_TRUE(std::filesystem::exists(audio / (store.entries.at(1).id + ".wav")));
}

TEST_F(HistoryStoreTest, DayRetentionDropsOldEntriesBeforeRecording) {
  auto store = empty_store(HistoryRetention::day);
  record_history_entry(store, dictation("old"), clock);
  // One millisecond more than a day, the smallest step that makes the first entry expire.
  clock.advance(std::chrono::milliseconds(86'400'001));
  record_history_entry(store, dictation("new"), clock);
  ASSERT_EQ(store.entries.size(), 1U);
  EXPECT_EQ(store.entries.front().text, "new");
}

// A failed save keeps the change in memory; the save at the program's end tries once more (the
// user may have made room on the disk since), and only then: a store saved whole is not written
// again.
TEST_F(HistoryStoreTest, AFailedSaveKeepsTheChangeInMemoryForTheSaveAtTheEnd) {
  // The save goes through this name before history.json appears, so a directory in its place makes
  // it fail. The child inside keeps it from being removed like an empty directory.
  const auto blocker = dir.path() / "history.json.tmp";
  std::filesystem::create_directories(blocker / "in the way");
  auto store = empty_store();
  record_history_entry(store, dictation("still here"), clock);
  EXPECT_EQ(store.entries.size(), 1U);
  EXPECT_EQ(store.totals.dictations, 1U);
  EXPECT_FALSE(std::filesystem::exists(path));

  std::filesystem::remove_all(blocker);
  // The store itself remembers that its last save failed; nothing else is handed over to tell this
  // call that there is work left.
  save_history_left_unsaved(store, clock);
  const auto saved = read_history_file(file_text(path));
  ASSERT_TRUE(saved) << file_text(path);
  ASSERT_EQ(saved->entries.size(), 1U);
  EXPECT_EQ(saved->entries[0].text, "still here");

  // Serves as a marker: a second write would replace this text with JSON.
  write_text(path, "changed outside");
  save_history_left_unsaved(store, clock);
  EXPECT_EQ(file_text(path), "changed outside") << "saved whole before: not written again";
}

TEST(HistoryEvents, CarryTheCompactEntry) {
  // Records what is emitted, in order. The window methods play no part in these events and do
  // nothing.
  struct Sink final : AppEvents {
    std::vector<std::pair<std::string, std::string>> events;
    void emit(std::string_view event, std::string payload) override {
      // The pair holds its own std::string, so the name outlives the view passed in.
      events.emplace_back(event, std::move(payload));
    }
    bool window_exists(std::string_view) override { return false; }
    void unminimize_window(std::string_view) override {}
    void show_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    void show_application() override {}
  } sink;
  emit_history_entry(sink, failed_entry());
  emit_history_updated(sink, failed_entry());
  // Must stop the test on a mismatch, since the lines below index both events.
  ASSERT_EQ(sink.events.size(), 2U);
  EXPECT_EQ(sink.events[0].first, "brisel://history");
  EXPECT_EQ(sink.events[1].first, "brisel://history-updated");
  EXPECT_EQ(sink.events[0].second, write_history_entry_json(failed_entry()));
}

TEST(CountWords, CountsRunsBetweenUnicodeWhiteSpace) {
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      {"", 0},
      {"   two\t\t words  \n", 2},
      {"a\u00a0b", 2},
      {"a\u3000b\u2028c", 3},
      {"\u200b", 1},  // a zero-width space is not white space
      {"한국어 텍스트", 2},
      {"\xff\xfe", 1},  // stray bytes count as characters
  };
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(count_words(text), words) << text;
  }
}

}  // namespace
}  // namespace brisel::state
