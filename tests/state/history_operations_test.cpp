/*
 * Runs the dictation history against a real temporary folder and a clock set by hand.
 * start_history reads history.json, applies the retention and prunes recordings, or moves an
 * unreadable file aside together with its audio folder. The other operations work on a
 * HistoryStore held in a HistoryCell and write changes back to the file. An entry and its
 * recording are tied together by the id, as <id>.wav in the audio folder, and by the entry's
 * hasAudio mark. The tests therefore check memory, file and folder against each other.
 */
#include "state/history_operations.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "state/history_json.hpp"
#include "state/i18n.hpp"
#include "state/recordings.hpp"
#include "state/store_file.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/uuid.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

// No test moves the clock on from here, so ages are exact and the names of files kept aside can be
// worked out beforehand.
constexpr std::int64_t start_millis = 1'700'000'000'000;

class HistoryOperationsTest : public testing::Test {
 protected:
  void SetUp() override { set_current_ui_language("en"); }

  test::TempDir dir;
  runtime::ManualClock clock{start_millis};
  // This path and the next are built from dir, which must stay declared before them.
  std::filesystem::path path = dir.path() / "history.json";
  std::filesystem::path audio = dir.path() / "audio";

  // Each call gives a new id, so entries with equal text still have separate recordings. The age
  // is counted back from the clock's start and must not exceed it, since the result is stored
  // unsigned.
  HistoryEntry entry(std::string text, std::int64_t age_millis = 0) {
    HistoryEntry made;
    made.id = support::new_uuid_v4();
    made.text = std::move(text);
    made.createdAt = static_cast<std::uint64_t>(start_millis - age_millis);
    return made;
  }

  // The totals and the last text are made up and do not follow from the entries. A test can thus
  // see whether an operation on the entries leaves them alone.
  HistoryStore store_with(std::vector<HistoryEntry> entries,
                          HistoryRetention retention = HistoryRetention::forever) {
    return HistoryStore{path,      audio,   std::move(entries), Totals{7, 3, 900, 5}, "pasted last",
                        retention, nullptr, std::nullopt};
  }

  // Writes only the file and does not set hasAudio, so tests can build recordings that their entry
  // does not mark.
  void recording(const HistoryEntry& of, std::string_view bytes = "x") {
    std::filesystem::create_directories(audio);
    std::ofstream(audio / (of.id + ".wav"), std::ios::binary) << bytes;
  }

  bool has_recording(const HistoryEntry& of) const {
    return std::filesystem::exists(audio / (of.id + ".wav"));
  }

  static NewHistoryEntry dictation(std::string text) {
    NewHistoryEntry input;
    input.text = std::move(text);
    return input;
  }

  // Where the test's clock keeps a store aside first.
  std::filesystem::path kept(const std::filesystem::path& store) const {
    // The number is the attempt: when a name is already taken, a higher attempt gives another one.
    return kept_aside_path(store, clock.wall_millis(), 1);
  }

  // A missing or unreadable file gives an empty history here instead of an exception.
  HistoryFile saved() const {
    return read_history_file(support::read_file(path).value_or("")).value_or(HistoryFile{});
  }
};

// The program killed while saving a recording of a history that keeps no other (the first
// dictation, or the first of a day): the file is there, its entry does not say so. The start
// removes it; a damaged history does not lose the recordings it may still name.
TEST_F(HistoryOperationsTest, StartUpRemovesARecordingItsEntryDoesNotMark) {
  // Its hasAudio is left false, which is what the entry looks like when the program died before
  // marking it.
  const HistoryEntry unmarked = entry("killed while saving");
  const HistoryEntry older = entry("older", 2 * history_day_millis);
  recording(unmarked, "RIFF cut");
  std::ofstream(path) << write_history_file_json(std::vector{unmarked, older}, Totals{});

  const auto store = start_history(path, audio, HistoryRetention::forever, nullptr, clock);
  // Only the file goes; both entries keep their text.
  EXPECT_EQ(store.entries.size(), 2U);
  EXPECT_FALSE(has_recording(unmarked));

  // The first start removed this file, so it has to be put back for the second half.
  recording(unmarked, "RIFF cut");
  // This is valid JSON, but its entry has nothing except an id, so it does not read as a history.
  std::ofstream(path) << R"({"entries":[{"id":")" << unmarked.id << R"("}]})";
  (void)start_history(path, audio, HistoryRetention::forever, nullptr, clock);
  EXPECT_TRUE(std::filesystem::exists(kept(audio) / (unmarked.id + ".wav")))
      << "a history that does not read prunes nothing: its recordings are kept aside with it";
}

TEST_F(HistoryOperationsTest, StartUpAppliesRetentionPrunesAndSavesOnlyWhenNeeded) {
  // Twice the retention of one day used below, so this entry has to go.
  HistoryEntry old = entry("old", 2 * history_day_millis);
  HistoryEntry fresh = entry("fresh");
  fresh.hasAudio = true;
  recording(fresh);
  recording(old);
  const std::string text = write_history_file_json(std::vector{fresh, old}, Totals{});
  std::ofstream(path) << text;

  // One entry is dropped for its age, and its recording goes as well. The fresh one is within the
  // day and marked, so it keeps both.
  const auto store = start_history(path, audio, HistoryRetention::day, nullptr, clock);
  ASSERT_EQ(store.entries.size(), 1U);
  EXPECT_TRUE(has_recording(fresh));
  EXPECT_FALSE(has_recording(old)) << "a recording without an entry is pruned";
  EXPECT_EQ(saved().entries.size(), 1U);

  const auto untouched = dir.path() / "plain.json";
  const std::string plain = write_history_file_json(std::vector{entry("a")}, Totals{});
  std::ofstream(untouched) << plain;
  start_history(untouched, audio, HistoryRetention::forever, nullptr, clock);
  EXPECT_EQ(support::read_file(untouched).value(), plain) << "nothing to do: no save";

  const auto damaged = dir.path() / "damaged.json";
  // Even the retention that keeps no entries does not let a damaged file be discarded; its text is
  // moved aside first.
  std::ofstream(damaged) << R"({"entries":[{"id":"a"}]})";
  EXPECT_TRUE(
      start_history(damaged, audio, HistoryRetention::never, nullptr, clock).entries.empty());
  EXPECT_EQ(support::read_file(kept(damaged)).value_or("gone"), R"({"entries":[{"id":"a"}]})")
      << "a damaged file is kept aside as it was";
}

// A history.json cut short (a torn write, a sync tool, an edit) is moved aside byte for byte
// with the audio folder, whose recordings its entries name, and the user told where both are;
// the history starts empty, and the next dictation's save and prune touch neither.
TEST_F(HistoryOperationsTest, ADamagedHistoryIsKeptAsideWithItsRecordings) {
  std::vector<HistoryEntry> old;
  for (const char* text : {"one", "two", "three"}) {
    old.push_back(entry(text));
    old.back().hasAudio = true;
    // Each recording gets bytes of its own, so the comparison below would also notice files that
    // were mixed up.
    recording(old.back(), std::string("RIFF of ") + text);
  }
  const std::string whole = write_history_file_json(old, Totals{});
  // Dropping the last 40 bytes takes away the closing brackets, so the text no longer parses.
  const std::string torn = whole.substr(0, whole.size() - 40);
  std::ofstream(path) << torn;
  std::vector<std::string> told;
  // The callback holds a reference to told, which must outlive the notices and the store that uses
  // them.
  auto notices = std::make_shared<StoreNotices>(
      [&told](const StoreNotice& notice) { told.push_back(store_notice_log(notice)); });

  auto store = start_history(path, audio, HistoryRetention::forever, notices, clock);
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(support::read_file(kept(path)).value_or("gone"), torn);
  for (const auto& entry : old) {
    EXPECT_EQ(support::read_file(kept(audio) / (entry.id + ".wav")).value_or("gone"),
              "RIFF of " + entry.text);
  }
  // Comparing the whole list shows that there was exactly one notice and that it names both new
  // places.
  EXPECT_EQ(told, std::vector<std::string>{
                      "Your history could not be read, so it starts empty. The file is kept "
                      "unchanged as " +
                      kept(path).string() + ". Its recordings are kept in " + kept(audio).string() +
                      "."});

  // The store is moved into the cell; from here on it is reached only through history.
  HistoryCell history(std::make_shared<HistoryStore>(std::move(store)));
  const auto added = record_dictation_entry(history, dictation("four"), std::string(3200, '\x01'),
                                            16000, true, clock);
  // The old audio folder was moved away as a whole, so this recording goes into a new one under
  // the usual name.
  EXPECT_TRUE(added.hasAudio);
  // Only the new dictation is saved; the three old entries are not read back from the copy.
  ASSERT_EQ(saved().entries.size(), 1U);
  EXPECT_TRUE(has_recording(added));
  EXPECT_EQ(support::read_file(kept(path)).value_or("gone"), torn);
  for (const auto& entry : old) {
    EXPECT_TRUE(std::filesystem::exists(kept(audio) / (entry.id + ".wav")));
  }
  EXPECT_EQ(told.size(), 1U) << "told once";
}

// While the damaged file and its recordings cannot be moved aside (here: every name the audio
// folder could take is taken), nothing is saved over the file, no recording is written or
// removed, and the user is told once. Once a name is free, the next dictation moves both aside
// first, and its recording is kept.
TEST_F(HistoryOperationsTest, NothingGoesOverADamagedHistoryThatCouldNotBeKeptAside) {
  std::ofstream(path) << "{\"entries\": [";
  const HistoryEntry named = entry("named by the damaged file");
  recording(named, "RIFF kept");
  std::vector<std::filesystem::path> taken;
  // These plain files take up the names for attempts 1 to 100. If more names were ever tried, this
  // bound would have to grow with them, or the move would succeed at start.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    taken.push_back(kept_aside_path(audio, clock.wall_millis(), attempt));
    std::ofstream(taken.back()) << "an earlier copy";
  }
  std::vector<std::string> told;
  auto notices = std::make_shared<StoreNotices>(
      [&told](const StoreNotice& notice) { told.push_back(store_notice_log(notice)); });
  HistoryCell history(std::make_shared<HistoryStore>(
      start_history(path, audio, HistoryRetention::forever, notices, clock)));
  (void)record_dictation_entry(history, dictation("new"), "pcm!", 16000, true, clock);
  (void)record_dictation_entry(history, dictation("newer"), "pcm!", 16000, true, clock);
  // The two dictations exist only in memory so far, as a save would have replaced this text.
  EXPECT_EQ(support::read_file(path).value_or("gone"), "{\"entries\": [");
  EXPECT_EQ(support::read_file(taken.front()).value_or("gone"), "an earlier copy");
  // The distance between the iterators is the number of files in the folder. The one file belongs
  // to the damaged history, so neither dictation wrote a recording.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(audio),
                          std::filesystem::directory_iterator()),
            1)
      << "only the recording the damaged file names";
  // A start and two dictations met the same obstacle, yet there is one notice.
  ASSERT_EQ(told.size(), 1U);
  EXPECT_TRUE(told[0].starts_with(path.string() + " could not be read and could not be kept aside"))
      << told[0];

  // The first dictation once a name is free keeps its recording too.
  std::filesystem::remove(taken.back());
  const auto newest =
      record_dictation_entry(history, dictation("newest"), "pcm!", 16000, true, clock);
  // File and folder are numbered apart. The history file's first name was free all along, while
  // the audio folder gets the freed hundredth name.
  EXPECT_EQ(support::read_file(kept(path)).value_or("gone"), "{\"entries\": [");
  EXPECT_EQ(support::read_file(taken.back() / (named.id + ".wav")).value_or("gone"), "RIFF kept");
  // The three are "new", "newer" and "newest": the first two waited in memory until a save was
  // possible.
  EXPECT_EQ(saved().entries.size(), 3U) << "what was held in memory is saved now";
  EXPECT_TRUE(newest.hasAudio);
  EXPECT_TRUE(has_recording(newest));
  // The newest entry stands first in the file, and its mark has to agree with the recording on
  // disk.
  EXPECT_TRUE(saved().entries.front().hasAudio);
  ASSERT_EQ(told.size(), 2U);
  // The second notice tells where things are now, after the first said that they could not be
  // moved.
  EXPECT_TRUE(told[1].starts_with("Your history could not be read")) << told[1];
  EXPECT_TRUE(told[1].ends_with("Its recordings are kept in " + taken.back().string() + "."));
}

TEST_F(HistoryOperationsTest, GetHistoryAppliesRetentionAndAnswersNewestFirst) {
  const auto a = entry("a");
  // One millisecond past the limit of a day, the smallest age that must be dropped.
  const auto b = entry("b", history_day_millis + 1);
  HistoryCell history(std::make_shared<HistoryStore>(store_with({a, b}, HistoryRetention::day)));
  // Asking for the list is enough to apply the retention: the answer lacks "b", and the file is
  // rewritten without it. The totals checked below still count what was dropped.
  EXPECT_EQ(get_history(history, clock), write_history_list_json(std::vector{a}));
  EXPECT_EQ(saved().entries.size(), 1U);
  EXPECT_EQ(get_totals(history), R"({"words":7,"dictations":3,"durationMs":900,"since":5})");
}

TEST_F(HistoryOperationsTest, DeleteRemovesEveryMatchAndOnlyTheirRecording) {
  auto twin = entry("twin");
  auto other = entry("other");
  other.hasAudio = true;
  // This entry is not marked as having audio, yet its recording must go too, since deletion goes
  // by the id.
  recording(twin);
  recording(other);
  // The same id stands first and last, so stopping at the first match would leave two entries
  // instead of one.
  HistoryCell history(std::make_shared<HistoryStore>(store_with({twin, other, twin})));

  delete_history_entry(history, twin.id);
  EXPECT_FALSE(has_recording(twin));
  EXPECT_TRUE(has_recording(other));
  auto file = saved();
  ASSERT_EQ(file.entries.size(), 1U);
  EXPECT_EQ(file.totals, (Totals{7, 3, 900, 5})) << "totals are never reduced";

  // An id that matches nothing still saves but deletes no file, also not one it names.
  const std::string unknown = support::new_uuid_v4();
  // This file bears exactly the id asked for, so a deletion that did not first look for an entry
  // would remove it.
  auto stray = entry("stray");
  stray.id = unknown;
  recording(stray);
  // With the file gone, its return shows that the call saved although nothing matched.
  std::filesystem::remove(path);
  delete_history_entry(history, unknown);
  EXPECT_TRUE(has_recording(stray));
  EXPECT_TRUE(std::filesystem::exists(path));

  // An id shaped like a path matches no entry either, and the history file is still there
  // afterwards.
  delete_history_entry(history, "../history");
  EXPECT_TRUE(std::filesystem::exists(path));
  // The text for pasting again is kept apart from the entries, so deleting them does not change
  // it.
  EXPECT_EQ(history.with([](HistoryStore& s) { return s.last_text; }), "pasted last");
}

TEST_F(HistoryOperationsTest, ClearRemovesEntriesAndTheAudioFolderButKeepsTotals) {
  auto a = entry("a");
  a.hasAudio = true;
  recording(a);
  HistoryCell history(std::make_shared<HistoryStore>(store_with({a})));
  clear_history(history);
  // The folder itself is removed, not just the files in it.
  EXPECT_FALSE(std::filesystem::exists(audio));
  EXPECT_TRUE(saved().entries.empty());
  EXPECT_EQ(get_totals(history), R"({"words":7,"dictations":3,"durationMs":900,"since":5})");
  // With no entries left, the answer comes from the store's last text.
  EXPECT_EQ(last_transcript_text(history), "pasted last");
  clear_history(history);  // no audio folder: still fine
}

TEST_F(HistoryOperationsTest, ChangingRetentionDropsAndSaves) {
  HistoryCell history(std::make_shared<HistoryStore>(store_with({entry("a")})));
  // The entry's age is zero, well within a day, so there is no reason to write a file.
  change_history_retention(history, HistoryRetention::day, clock);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing dropped, nothing saved";
  // This retention drops even an entry made at this moment, and that change is saved.
  change_history_retention(history, HistoryRetention::never, clock);
  EXPECT_TRUE(history.with([](HistoryStore& s) { return s.entries.empty(); }));
  EXPECT_TRUE(saved().entries.empty());
  // The new choice stays in the store, so later operations apply it too.
  EXPECT_EQ(history.with([](HistoryStore& s) { return s.retention; }), HistoryRetention::never);
}

TEST_F(HistoryOperationsTest, AudioAnswersTheWholeFileAsStandardBase64) {
  auto with = entry("with");
  with.hasAudio = true;
  auto without = entry("without");
  auto removed = entry("removed");
  removed.hasAudio = true;
  // Three bytes of audio follow the 44-byte WAV header, 47 in all. That is 15 groups of three with
  // two bytes left over, which Base64 ends with a single "=".
  const std::string bytes = build_wav(std::string("\x01\xff\x7f", 3), 16000);
  recording(with, bytes);
  recording(without);
  // The entries cover the combinations that matter: marked with a file, a file but no mark, and a
  // mark but no file. Only the first gives audio; the others, like an unknown id, give nothing.
  HistoryCell history(std::make_shared<HistoryStore>(store_with({with, without, removed})));

  const auto text = history_audio(history, with.id);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("=")) << "47 bytes end in padding";
  EXPECT_EQ(support::base64_decode(*text, support::Base64Alphabet::standard).value(), bytes);
  EXPECT_FALSE(history_audio(history, without.id));
  EXPECT_FALSE(history_audio(history, removed.id));
  EXPECT_FALSE(history_audio(history, "nope"));
}

TEST_F(HistoryOperationsTest, PasteLastTakesTheNewestGoodEntryElseTheLastText) {
  auto failed = entry("");
  failed.failed = true;
  auto blank = entry("  ");
  auto good = entry("good");
  // The list runs from newest to oldest, so the search passes the failed entry and the one with
  // only spaces before it reaches "good".
  HistoryCell history(std::make_shared<HistoryStore>(store_with({failed, blank, good})));
  EXPECT_EQ(last_transcript_text(history), "good");

  // Without a usable entry the store's last text is the answer, and once that is reset there is
  // none at all.
  HistoryCell empty(std::make_shared<HistoryStore>(store_with({failed})));
  EXPECT_EQ(last_transcript_text(empty), "pasted last");
  empty.with([](HistoryStore& s) { s.last_text.reset(); });
  EXPECT_FALSE(last_transcript_text(empty));
}

}  // namespace
}  // namespace brisel::state
