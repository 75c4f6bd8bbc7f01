// What the user made survives a bad day, on the real program: a history.json cut short and a
// settings.json with one member of the wrong type at start, saves that fail (as on a full disk)
// and then work again, and the program killed right after a dictation's text lands. The damaged
// files are kept aside byte for byte and the user is told in a window of its own where they are;
// no recording and no other setting is lost; failing saves are told, and so is their recovery,
// and what they left in memory is saved as the program ends.
//
// The desktop and the program are the dictation scenarios' (support_code/program_desktop); the
// first argument is the folder for screenshots.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "state/history_json.hpp"
#include "state/settings_json.hpp"
#include "state/wav.hpp"
#include "support/files.hpp"
#include "support/uuid.hpp"
#include "support_code/store_checks.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The user's words, a snippet and one member of the wrong type. The service's clean-up writes a
// dictionary word in its spelling, so a dictation shows whether the dictionary was kept.
constexpr std::string_view settings_with_a_wrong_member =
    R"({"dictionary": ["DOOR"], "snippets": [{"id": "5d0c8b7e-3f0a-4f7e-9a55-0d9e3c1b2a10",)"
    R"( "trigger": "my sign", "text": "Best, Ann"}], "playSounds": "yes"})";

class StoresKept : public ProgramDesktopTest {
 protected:
  static void SetUpTestSuite() { start_desktop(); }

  // Ends the program (the sanitizers find nothing at its end, notice windows open or not), lets
  // `prepare` change its data folder, and starts it again.
  static void restart_program(const std::function<void(const fs::path&)>& prepare) {
    desktop().program->signal(SIGTERM);
    ASSERT_EQ(desktop().program->wait_for_exit(desktop_patience), 128 + SIGTERM);
    // A report is written before the end: once the log has read all the output, it is there.
    ASSERT_TRUE(desktop().log->wait_for_end(desktop_patience)) << "the program's output went on";
    expect_no_sanitizer_report(*desktop().log);
    prepare(folder());
    start_program_again();
  }

  // The history's saves made to fail, as on a full disk or a read-only folder (a folder stands
  // where the save's temporary file goes), and a dictation said into a new field.
  struct FailingSaves {
    fs::path history;
    fs::path blocker;
    std::size_t before = 0;   // the entries in the file before the dictation
    std::size_t failing = 0;  // the log's line where the dictation began
  };
  FailingSaves dictate_while_saves_fail() {
    FailingSaves saves{.history = folder() / "history.json",
                       .blocker = folder() / "history.json.tmp",
                       .before = history_entries(folder()).size()};
    fs::create_directories(saves.blocker / "in the way");
    open_field();
    saves.failing = log_mark();
    hold_and_say("open the window please");
    return saves;
  }

  // Waits for the program to tell the user something that starts with `text`.
  static bool told(const std::string& text, std::size_t from = 0) {
    return desktop()
        .log
        ->wait_for(
            [&](const std::string& line) { return line.find("notice: " + text) != line.npos; },
            from, desktop_patience)
        .has_value();
  }

  // The files and folders of the data folder kept aside under this store's name, by name.
  static std::vector<fs::path> kept_aside(const std::string& stem) {
    std::vector<fs::path> kept;
    for (const auto& member : fs::directory_iterator(folder())) {
      if (member.path().filename().string().starts_with(stem + ".kept-")) {
        kept.push_back(member.path());
      }
    }
    return kept;
  }

  // The program's notice windows on the screen (its other windows are hidden: the user is
  // signed in and may dictate).
  static int notice_windows() {
    ChildProcess probe({BRISEL_DESKTOP_PROBE, "count", "Parlwise Brisel"});
    const auto line = probe.read_line(10s);
    return line ? std::stoi(*line) : -1;
  }

  // Clicks `label` in the menu of `item` (its bus name and path).
  static bool click_tray(const std::pair<std::string, std::string>& item,
                         const std::string& label) {
    ChildProcess probe({BRISEL_DESKTOP_PROBE, "click", item.first, item.second, label});
    return probe.wait_for_exit(10s) == 0;
  }
};

std::string file_bytes(const fs::path& path) { return support::read_file(path).value_or("gone"); }

// history.json cut by 40 bytes, as a torn write or a sync tool leaves it, with three recordings;
// settings.json whose "playSounds" is a string. The program starts, tells where it kept the
// history and its recordings and which setting took its default, and dictates with the user's
// dictionary; the old entries and recordings are all still there, beside the new ones. The first
// settings save (a language chosen in the tray) keeps the settings file as it was, first.
TEST_F(StoresKept, ADamagedHistoryAndAWrongTypedSettingLoseNothing) {
  std::vector<state::HistoryEntry> old;
  std::map<std::string, std::string> recordings;
  for (const char* text : {"First words.", "Second words.", "Third words."}) {
    state::HistoryEntry entry;
    entry.id = support::new_uuid_v4();
    entry.text = text;
    entry.createdAt = 1'700'000'000'000;
    entry.words = 2;
    entry.hasAudio = true;
    old.push_back(entry);
    recordings[entry.id + ".wav"] = state::build_wav(std::string(3200, text[0]), 16000);
  }
  const std::string whole = state::write_history_file_json(old, state::Totals{});
  const std::string torn = whole.substr(0, whole.size() - 40);
  restart_program([&](const fs::path& data) {
    fs::remove_all(data / "audio");
    fs::create_directories(data / "audio");
    for (const auto& [name, bytes] : recordings) std::ofstream(data / "audio" / name) << bytes;
    std::ofstream(data / "history.json") << torn;
    std::ofstream(data / "settings.json") << settings_with_a_wrong_member;
  });
  ASSERT_TRUE(told("Your history could not be read, so it starts empty."));
  ASSERT_TRUE(
      told("Some of your settings could not be read and use their defaults: playSounds. "
           "Your other settings are kept."));
  EXPECT_TRUE(eventually([] { return notice_windows() == 2; })) << notice_windows();
  screenshot("damaged-stores-told");

  const auto kept_history = kept_aside("history");
  ASSERT_EQ(kept_history.size(), 1U);
  EXPECT_EQ(file_bytes(kept_history[0]), torn) << "kept byte for byte";
  EXPECT_TRUE(
      told("Your history could not be read, so it starts empty. The file is kept "
           "unchanged as " +
           kept_history[0].string() + "."));
  const auto kept_audio = kept_aside("audio");
  ASSERT_EQ(kept_audio.size(), 1U);
  for (const auto& [name, bytes] : recordings) {
    EXPECT_EQ(file_bytes(kept_audio[0] / name), bytes) << name;
  }
  EXPECT_EQ(file_bytes(folder() / "settings.json"), settings_with_a_wrong_member)
      << "nothing is written at start";

  open_field();
  const auto mark = log_mark();
  hold_and_say("close the door please");
  EXPECT_EQ(field_text(), "Close the DOOR please. ") << "the dictionary was not kept";
  expect_idle_and_quiet(mark);
  ASSERT_TRUE(eventually([] {
    const auto entries = history_entries(folder());
    return entries.size() == 1 && entries[0].hasAudio;
  })) << "the new dictation is not in the history with its recording";
  const auto entry = history_entries(folder()).front();
  EXPECT_EQ(wav_fault(folder() / "audio" / (entry.id + ".wav")), std::nullopt);
  EXPECT_EQ(interrupted_writes(folder()), std::vector<std::string>{});
  EXPECT_EQ(file_bytes(kept_history[0]), torn);
  for (const auto& [name, bytes] : recordings) {
    EXPECT_EQ(file_bytes(kept_audio[0] / name), bytes) << name;
  }

  // The first settings save keeps the file as it was, once, and keeps every member read.
  const auto item = tray_item();
  ASSERT_TRUE(item) << "the tray item of the restarted program did not register";
  const auto before_save = log_mark();
  ASSERT_TRUE(click_tray(*item, "Deutsch"));
  ASSERT_TRUE(told("Your settings file as it was before this change is kept as ", before_save));
  const auto kept_settings = kept_aside("settings");
  ASSERT_EQ(kept_settings.size(), 1U);
  EXPECT_EQ(file_bytes(kept_settings[0]), settings_with_a_wrong_member);
  std::optional<state::Settings> saved;
  ASSERT_TRUE(eventually([&saved] {
    auto read = state::read_settings_file(file_bytes(folder() / "settings.json"));
    if (read && read->translateTo == "de") saved = std::move(*read);
    return saved.has_value();
  })) << file_bytes(folder() / "settings.json");
  EXPECT_EQ(saved->dictionary, std::vector<std::string>{"DOOR"});
  ASSERT_EQ(saved->snippets.size(), 1U);
  EXPECT_EQ(saved->snippets[0].text, "Best, Ann");
  EXPECT_TRUE(saved->playSounds) << "its default";
}

// Saves that fail (here: the save's temporary file cannot be made, as on a full disk or a
// read-only folder) are told once, in words; the dictation still reaches its field and stays in
// memory. Once saving works again, that is told too, and the held entry is in the file. (The
// entries are counted, not looked up by text: what the speech recognition makes of the words
// does not matter here.)
TEST_F(StoresKept, FailingSavesAreToldAndSoIsTheirRecovery) {
  const auto saves = dictate_while_saves_fail();
  ASSERT_TRUE(field_text()) << "the dictation did not reach its field";
  ASSERT_TRUE(told("Could not save " + saves.history.string() +
                       ": Is a directory. Parlwise Brisel tries again with every change and "
                       "tells you when saving works again.",
                   saves.failing));
  screenshot("failing-save-told");
  EXPECT_EQ(history_entries(folder()).size(), saves.before);

  // The first save that works again may be the first dictation's own last one (marking it as
  // inserted, after its paste) or the next dictation's first.
  fs::remove_all(saves.blocker);
  open_field();
  hold_and_say("close the door please");
  ASSERT_TRUE(field_text()) << "the dictation did not reach its field";
  ASSERT_TRUE(
      told("Parlwise Brisel can save " + saves.history.string() + " again.", saves.failing));
  EXPECT_TRUE(eventually([&] { return history_entries(folder()).size() == saves.before + 2; }))
      << "the entry held while saves failed was not saved";
  restart_program([](const fs::path&) {});
}

// Told that saves fail, the user makes room and quits (or logs out) before dictating again: the
// entry that only memory held is saved as the program ends.
TEST_F(StoresKept, AnEntryHeldWhileSavesFailIsSavedAsTheProgramEnds) {
  const auto saves = dictate_while_saves_fail();
  const auto text = field_text();
  ASSERT_TRUE(text) << "the dictation did not reach its field";
  ASSERT_TRUE(told("Could not save " + saves.history.string(), saves.failing));
  // The dictation's last save, which marks it as inserted after its paste, fails too (and is
  // only logged): nothing of the dictation is saving any more.
  ASSERT_TRUE(desktop().log->wait_for(
      [&](const std::string& line) {
        return line.find("notice: ") == line.npos &&
               line.find("Could not save " + saves.history.string()) != line.npos;
      },
      saves.failing, desktop_patience))
      << desktop().log->text();
  fs::remove_all(saves.blocker);
  restart_program([&](const fs::path& data) {
    const auto entries = history_entries(data);
    ASSERT_EQ(entries.size(), saves.before + 1) << "the entry held in memory was lost at the end";
    EXPECT_EQ(entries.front().text + " ", *text);
    EXPECT_TRUE(entries.front().inserted);
  });
}

// Killed (power cut, kill -9) the moment the text lands in the field: the dictation's entry and
// its whole recording are already saved.
TEST_F(StoresKept, AKillRightAfterThePasteKeepsTheDictationAndItsRecording) {
  const auto before = history_entries(folder()).size();
  open_field();
  hold_and_say("open the window please");
  const auto text = field_text();
  desktop().program->signal(SIGKILL);
  ASSERT_TRUE(text) << "the dictation did not reach its field";
  ASSERT_EQ(desktop().program->wait_for_exit(desktop_patience), 128 + SIGKILL);
  const auto entries = history_entries(folder());
  ASSERT_EQ(entries.size(), before + 1) << "the dictation was lost";
  EXPECT_EQ(entries.front().text + " ", *text);
  EXPECT_TRUE(entries.front().hasAudio);
  EXPECT_EQ(wav_fault(folder() / "audio" / (entries.front().id + ".wav")), std::nullopt);
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
