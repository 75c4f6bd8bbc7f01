/*
 * Checks how scratchpad notes are written, read, normalised and stored. Parsing is strict about
 * syntax and types but fills in absent fields; normalising then drops, cuts and repairs what was
 * read. The store tests go through real files in a temporary directory and cover what happens when
 * a file is missing, damaged or cannot be replaced. One pair of text fixture and record serves as
 * the reference for both reading and writing.
 */
#include "state/scratchpad.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "state/i18n.hpp"
#include "state/scratchpad_store.hpp"
#include "state/store_file.hpp"
#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

// A raw string, so \n, \t and \" stand here as JSON escapes of two characters each. The text ends
// at the brace, without a final newline.
constexpr std::string_view notes_fixture = R"({
  "notes": [
    {
      "id": "n1",
      "text": "Einkauf:\n- Brot\t\"frisch\"",
      "updatedAt": 1700000000000
    },
    {
      "id": "n2",
      "text": "",
      "updatedAt": 0
    }
  ],
  "activeId": "n2"
})";

// The same notes with the escapes resolved. Change this and notes_fixture together, since the
// tests compare one with the other.
Notes fixture_notes() {
  return Notes{{{"n1", "Einkauf:\n- Brot\t\"frisch\"", 1'700'000'000'000}, {"n2", "", 0}}, "n2"};
}

TEST(ScratchpadFile, WritesTheFixtureByteForByte) {
  EXPECT_EQ(write_notes_pretty(fixture_notes()), notes_fixture);
  EXPECT_EQ(write_notes_compact(Notes{}), R"({"notes":[],"activeId":null})");
  const auto read = read_notes_file(notes_fixture);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, fixture_notes());
}

TEST(ScratchpadFile, ReadingRules) {
  struct Case {
    std::string_view text;
    std::optional<Notes> notes;  // none: unreadable
  };
  // Absent fields take empty defaults and unknown keys are skipped, but one duplicate key, wrong
  // type or trailing character makes the whole file unreadable. The last case is no raw string
  // because it needs \xff as a real byte, which is not valid UTF-8.
  const Case cases[] = {
      {"{}", Notes{}},
      {R"({"activeId":null,"extra":[1,2]})", Notes{}},
      {R"({"notes":[{"text":"no id"},{"id":"x","other":true}],"activeId":"x"})",
       Notes{{{"", "no id", 0}, {"x", "", 0}}, "x"}},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"({"notes":[]} x)", std::nullopt},
      {R"({"notes":[],"notes":[]})", std::nullopt},
      {R"({"notes":{}})", std::nullopt},
      {R"({"notes":[{"id":1}]})", std::nullopt},
      {R"({"notes":[{"id":"a","updatedAt":-1}]})", std::nullopt},
      {R"({"notes":[{"id":"a","updatedAt":1.5}]})", std::nullopt},
      {R"({"notes":[{"id":"a","id":"b"}]})", std::nullopt},
      {R"({"activeId":5})", std::nullopt},
      {R"({"notes":[{"id":"a")", std::nullopt},
      {"{\"notes\":[{\"id\":\"\xff\"}]}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_notes_file(c.text);
    // An assertion that stops the test, so both optionals are known to be filled when they are
    // compared below.
    ASSERT_EQ(read.has_value(), c.notes.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(*read, *c.notes) << c.text;
    }
  }
}

TEST(NormalizeNotes, DropsBlankIdsAndFixesActiveId) {
  // U+3000 is the ideographic space, so blank covers more than ASCII white space. The active id is
  // blank as well and moves to the first note that is left.
  const auto normalized = normalize_notes(
      Notes{{{"", "a", 0}, {"  ", "b", 0}, {"\u3000", "c", 0}, {"id", "d", 1}}, "  "});
  EXPECT_EQ(normalized, (Notes{{{"id", "d", 1}}, "id"}));

  EXPECT_EQ(normalize_notes(Notes{{{"a", "", 0}, {"B", "", 0}}, "b"}).activeId, "a")
      << "ids compare byte for byte";
  EXPECT_EQ(normalize_notes(Notes{{{"a", "", 0}, {"B", "", 0}}, "B"}).activeId, "B");
  EXPECT_EQ(normalize_notes(Notes{{}, "gone"}).activeId, std::nullopt);
  EXPECT_EQ(normalize_notes(Notes{{{" a ", "", 0}}, std::nullopt}).notes.at(0).id, " a ")
      << "the id itself is not trimmed";
}

TEST(NormalizeNotes, KeepsFiftyNotesAndCutsLongTexts) {
  Notes many;
  for (int i = 0; i < 51; ++i) {
    many.notes.push_back({std::to_string(i), "", 0});
  }
  // Names the 51st note, which is dropped; the active id then has to fall back to the first note,
  // "0".
  many.activeId = "50";
  const auto kept = normalize_notes(many);
  ASSERT_EQ(kept.notes.size(), 50U);
  EXPECT_EQ(kept.notes.back().id, "49");
  EXPECT_EQ(kept.activeId, "0");

  // 100,000 pairs make 200,000 characters in 300,000 bytes. The emoji added below is character
  // 200,001 and the only thing cut.
  std::string mixed;
  for (int i = 0; i < 100'000; ++i) {
    mixed += "a\u00e9";  // one byte, then two
  }
  const auto cut = normalize_notes(Notes{{{"n", mixed + "\U0001F600", 0}}, "n"});
  EXPECT_EQ(cut.notes.at(0).text, mixed);

  // 200,000 emoji take 800,000 bytes, or 400,000 UTF-16 units, and none is cut: the limit counts
  // code points.
  std::string wide;
  for (int i = 0; i < 200'000; ++i) {
    wide += "\U0001F600";
  }
  EXPECT_EQ(normalize_notes(Notes{{{"n", wide, 0}}, "n"}).notes.at(0).text.size(), 800'000U);
}

class ScratchpadStoreTest : public testing::Test {
 protected:
  // The notice is compared as English text, so the language must not depend on an earlier test.
  void SetUp() override { set_current_ui_language("en"); }

  test::TempDir dir;
  std::filesystem::path path = dir.path() / "scratchpad.json";
  // Filled by the callback given to state. It is declared first, so it is still there while state
  // is being destroyed.
  std::vector<std::string> told;
  AppState state{app_paths_in(dir.path()), default_settings(), AuthState{}, nullptr,
                 std::make_shared<StoreNotices>([this](const StoreNotice& notice) {
                   told.push_back(store_notice_log(notice));
                 })};
  runtime::ManualClock clock{1'700'000'000'000};
};

// A file that does not read is moved aside byte for byte before the page's first save could go
// over it, and the user told where; a missing file is only empty notes.
TEST_F(ScratchpadStoreTest, AFileThatDoesNotReadIsKeptAsideAndTheNotesStartEmpty) {
  EXPECT_EQ(load_scratchpad(state, clock), Notes{});
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(told.empty());

  // Valid JSON followed by stray text, so the reader refuses a file that still holds something the
  // user would miss.
  const std::string damaged = R"({"notes":[{"id":"a","text":"shopping list"}]}trailing)";
  std::ofstream(path) << damaged;
  EXPECT_EQ(load_scratchpad(state, clock), Notes{});
  // The name is derived from the time; the manual clock stands still, so it can be worked out
  // again after the load.
  const auto kept = kept_aside_path(path, clock.wall_millis(), 1);
  EXPECT_EQ(support::read_file(kept).value_or("gone"), damaged);
  EXPECT_EQ(told, std::vector<std::string>{
                      "Your scratchpad notes could not be read, so the scratchpad starts empty. "
                      "The file is kept unchanged as " +
                      kept.string() + "."});
  // The scratchpad must stay usable after the damage, and the new save must not touch the copy set
  // aside.
  ASSERT_TRUE(save_scratchpad(state, fixture_notes(), clock));
  EXPECT_EQ(load_scratchpad(state, clock), fixture_notes());
  EXPECT_EQ(support::read_file(kept).value_or("gone"), damaged);
}

TEST_F(ScratchpadStoreTest, SavingNormalisesAndWritesAPrivateFile) {
  Notes notes = fixture_notes();
  // The blank id is dropped on saving, which is why the file still equals the fixture.
  notes.notes.insert(notes.notes.begin(), Note{" ", "dropped", 0});
  ASSERT_TRUE(save_notes(path, notes));
  EXPECT_EQ(support::read_file(path).value(), notes_fixture);
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "scratchpad.json.tmp"));
  EXPECT_EQ(read_notes_file(support::read_file(path).value()), fixture_notes());
}

TEST_F(ScratchpadStoreTest, AFailedSaveNamesTheFileAndKeepsTheOldOne) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(save_notes(path, fixture_notes()));
  // A folder where the temporary file should go makes the write fail.
  std::filesystem::create_directories(dir.path() / "scratchpad.json.tmp" / "inner");
  // The folder inside keeps the blocking folder from being empty, so a plain remove could not
  // clear the way.
  const auto failed = save_notes(path, Notes{});
  ASSERT_FALSE(failed);
  // The error names the file the user knows, not the temporary one that could not be written.
  EXPECT_EQ(failed.error().file, path);
  EXPECT_EQ(support::read_file(path).value(), notes_fixture);
}

}  // namespace
}  // namespace brisel::state
