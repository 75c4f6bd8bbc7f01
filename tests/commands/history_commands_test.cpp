/*
 * Runs the history and scratchpad commands through the registry against real files in a temporary
 * folder. The history suite seeds the store in memory and puts one recording on disk, then judges
 * a command by its answer and by what is left in both places. Ids come from the caller, so the
 * tests also pass unknown, oversized and path-like ones, which must not reach outside the audio
 * folder. The scratchpad suite covers saving, loading and opening.
 */
#include "commands/history_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/command_fixture.hpp"
#include "state/history_json.hpp"
#include "support/base64.hpp"
#include "support/uuid.hpp"

namespace brisel::commands {
namespace {

using support::Json;
namespace fs = std::filesystem;

class HistoryCommands : public test::CommandFixture {
 protected:
  // Two entries, the newer one with a recording of 5 bytes, and a file outside the audio folder
  // that no command may touch.
  void SetUp() override {
    recorded_id = support::new_uuid_v4();
    fs::create_directories(dir.path() / "audio");
    ASSERT_TRUE(support::write_file(dir.path() / "audio" / (recorded_id + ".wav"), "RIFF!",
                                    support::FileMode::standard));
    // One level above the audio folder, so the id "../keep" with ".wav" added would lead from
    // there exactly to this file.
    ASSERT_TRUE(support::write_file(dir.path() / "keep.wav", "keep", support::FileMode::standard));
    // Only the store in memory is filled. Nothing here writes history.json, so finding that file
    // later shows that a command saved it.
    app->history.with([&](state::HistoryStore& store) {
      store.entries.push_back(test::history_entry(recorded_id, "new", 2, true));
      store.entries.push_back(test::history_entry("plain", "old", 1));
      store.totals = {.words = 2, .dictations = 2, .durationMs = 10, .since = 1};
    });
  }
  std::size_t entry_count() {
    return app->history.with([](state::HistoryStore& store) { return store.entries.size(); });
  }
  std::string recorded_id;
};

TEST_F(HistoryCommands, AudioIsTheWholeFileInBase64OrNull) {
  struct Case {
    std::string id;
    Json expected;
  };
  // The file behind "../keep" exists, so null for it means that the id was refused and not merely
  // that no file was found.
  const Case cases[] = {
      {recorded_id, support::base64_encode("RIFF!", support::Base64Alphabet::standard)},
      {"plain", nullptr},
      {"../keep", nullptr},
      {"../../etc/passwd", nullptr},
      {support::new_uuid_v4(), nullptr},
      {std::string(10'000'000, 'a'), nullptr},
  };
  for (const auto& c : cases) {
    // parsed records a test failure for a rejection, so these ids must be answered with null and
    // not with an error.
    EXPECT_EQ(parsed(call("history_audio", {{"id", c.id}})), c.expected) << c.id.substr(0, 40);
  }
  // The table above takes its expected value from the project's own encoder; this literal checks
  // it independently. The 5 bytes split into "RIF", which gives "UklG", and "F!", which gives
  // "RiE=" with one padding character.
  EXPECT_EQ(parsed(call("history_audio", {{"id", recorded_id}})), "UklGRiE=");
  // The entry still says that it has audio, so the command has to cope with a file that is gone.
  fs::remove(dir.path() / "audio" / (recorded_id + ".wav"));
  EXPECT_EQ(parsed(call("history_audio", {{"id", recorded_id}})), nullptr)
      << "a recording removed by hand";
}

TEST_F(HistoryCommands, DeleteRemovesTheEntryAndItsRecordingOnly) {
  // An id that matches no entry is answered with null, just like a successful delete.
  for (const char* id : {"../keep", "unknown", ""}) {
    ASSERT_EQ(parsed(call("delete_history_entry", {{"id", id}})), nullptr);
  }
  EXPECT_EQ(entry_count(), 2u);
  EXPECT_TRUE(file_text("keep.wav").has_value());
  EXPECT_TRUE(file_text("history.json").has_value()) << "saved even when nothing matched";

  ASSERT_EQ(parsed(call("delete_history_entry", {{"id", recorded_id}})), nullptr);
  EXPECT_EQ(entry_count(), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "audio" / (recorded_id + ".wav")));
  EXPECT_EQ(parsed(call("get_totals")),
            Json::parse(R"({"words":2,"dictations":2,"durationMs":10,"since":1})"))
      << "totals never shrink";
}

TEST_F(HistoryCommands, ListClearAndTotals) {
  const auto list = parsed(call("get_history"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], recorded_id) << "newest first";

  ASSERT_EQ(parsed(call("clear_history")), nullptr);
  EXPECT_EQ(parsed(call("get_history")), Json::array());
  EXPECT_FALSE(fs::exists(dir.path() / "audio"));
  EXPECT_TRUE(file_text("keep.wav").has_value());
  EXPECT_EQ(parsed(call("get_totals"))["dictations"], 2);
  ASSERT_EQ(parsed(call("clear_history")), nullptr) << "no audio folder is fine";
}

TEST_F(HistoryCommands, RetryRejectsAnIdThatIsNoEntry) {
  const std::string gone = "This dictation is no longer in your history.";
  // "plain" is in the history but has no recording, and it gets the same text as an unknown id.
  // The retry hook is still empty here, so these rejections do not come from it.
  for (const std::string& id :
       {std::string("../x"), support::new_uuid_v4(), std::string("plain")}) {
    const auto answer = call("retry_history_entry", {{"id", id}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), gone) << id;
  }
  std::string asked;
  // call runs the task to its end before it returns, so `asked` is filled by the time it is
  // checked.
  context->hooks.retry_history_entry = [&](std::string id) -> runtime::Task<shell::CommandResult> {
    asked = id;
    co_return std::string("{}");
  };
  // The hook's answer reaches the caller unchanged.
  EXPECT_EQ(call("retry_history_entry", {{"id", recorded_id}}), shell::CommandResult("{}"));
  EXPECT_EQ(asked, recorded_id);
}

class ScratchpadCommands : public test::CommandFixture {};

TEST_F(ScratchpadCommands, SaveCleansAndLoadAnswersTheStoredNotes) {
  // Nothing has been saved yet, and a missing file reads as an empty list with no active note.
  EXPECT_EQ(parsed(call("scratchpad_load")), Json::parse(R"({"notes":[],"activeId":null})"));
  // The first note has a blank id and is dropped. The active id "gone" matches no note that is
  // kept, so it becomes "n1", the one that remains.
  const Json notes = Json::parse(
      R"({"notes":[{"id":" ","text":"dropped"},{"id":"n1","text":"kept","updatedAt":5}],)"
      R"("activeId":"gone"})");
  ASSERT_EQ(parsed(call("scratchpad_save", {{"notes", notes}})), nullptr);
  EXPECT_EQ(parsed(call("scratchpad_load")),
            Json::parse(R"({"notes":[{"id":"n1","text":"kept","updatedAt":5}],"activeId":"n1"})"));
}

TEST_F(ScratchpadCommands, AFailedSaveRejectsAndKeepsTheOldFile) {
  ASSERT_TRUE(support::write_file(dir.path() / "scratchpad.json", R"({"notes":[]})",
                                  support::FileMode::standard));
  // A folder cannot be opened for writing as a file, so occupying the temporary name makes the
  // save fail before it replaces scratchpad.json.
  fs::create_directory(dir.path() / "scratchpad.json.tmp");
  const auto answer =
      call("scratchpad_save", {{"notes", {{"notes", {{{"id", "a"}, {"text", "b"}}}}}}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().find("scratchpad.json"), std::string::npos) << answer.error();
  EXPECT_EQ(file_text("scratchpad.json"), R"({"notes":[]})");
}

TEST_F(ScratchpadCommands, BothOpenCommandsShowTheScratchpad) {
  for (const char* name : {"open_scratchpad", "briselbar_scratchpad"}) {
    // Reset for each name, or the second command would pass on what the first one did to the
    // window.
    shell.windows["scratchpad"] = {};
    ASSERT_EQ(parsed(call(name)), nullptr);
    EXPECT_TRUE(shell.windows["scratchpad"].visible) << name;
    EXPECT_TRUE(shell.windows["scratchpad"].focused) << name;
  }
}

}  // namespace
}  // namespace brisel::commands
