#include "text/insertion.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/text_platform.hpp"
#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "support_code/locale_tables.hpp"
#include "text/selection.hpp"

namespace brisel::text {
namespace {

using namespace std::chrono_literals;
using platform::ChordKey;
using platform::KeyChord;

class UiLanguage {
 public:
  explicit UiLanguage(std::string_view code) : previous_(state::current_ui_language()) {
    state::set_current_ui_language(code);
  }
  ~UiLanguage() { state::set_current_ui_language(previous_); }

 private:
  std::string previous_;
};

// A file manager's copy: the files, and their paths as text.
const platform::SelectionContents copied_files{{
    {"x-special/gnome-copied-files", "x-special/gnome-copied-files", 8, "copy\nfile:///tmp/a"},
    {"text/uri-list", "text/uri-list", 8, "file:///tmp/a\r\n"},
    {"UTF8_STRING", "UTF8_STRING", 8, "/tmp/a"},
}};
const platform::SelectionContents png{{{"image/png", "image/png", 8, "\x89PNG"}}};

platform::ReadLimits no_limits() { return {1h, 1h, std::chrono::steady_clock::time_point::max()}; }

TEST(PasteText, RestoresWhatTheClipboardHeld) {
  struct Case {
    const char* label;
    std::optional<std::string> text;
    std::optional<platform::SelectionContents> contents;
    bool restore;
    bool unreadable;
    std::chrono::milliseconds slept;
  };
  const Case cases[] = {
      {"text restored", "old", std::nullopt, true, false, 430ms},
      {"files restored as files", std::nullopt, copied_files, true, false, 430ms},
      {"image restored", std::nullopt, png, true, false, 430ms},
      {"empty: returns after the keystroke", std::nullopt, std::nullopt, true, false, 30ms},
      {"not kept: returns after the keystroke", "old", std::nullopt, true, true, 30ms},
      {"restore off", "old", std::nullopt, false, false, 30ms},
  };
  for (const auto& c : cases) {
    test::FakeTextIo fake;
    fake.clipboard.text = c.text;
    fake.clipboard.contents = c.contents;
    const auto before = fake.clipboard.read_contents(platform::Selection::clipboard, no_limits());
    fake.clipboard.fail_read = c.unreadable;
    std::optional<std::string> at_paste;
    fake.keystrokes.on_chord = [&](const platform::KeyChord&) { at_paste = fake.clipboard.text; };
    const auto result = paste_text(fake.io, "hello", c.restore);
    ASSERT_TRUE(result) << c.label;
    EXPECT_EQ(*result, std::nullopt) << c.label;
    EXPECT_EQ(at_paste, "hello") << c.label;
    EXPECT_EQ(fake.keystrokes.sent, (std::vector<platform::KeyChord>{{ChordKey::v}})) << c.label;
    EXPECT_EQ(fake.slept, c.slept) << c.label;
    fake.clipboard.fail_read = false;
    if (c.restore && !c.unreadable && (c.text || c.contents)) {
      EXPECT_EQ(fake.clipboard.read_contents(platform::Selection::clipboard, no_limits()), before)
          << c.label;
    } else {
      EXPECT_EQ(fake.clipboard.text, "hello") << c.label;
      EXPECT_EQ(fake.clipboard.contents, std::nullopt) << c.label;
    }
  }
}

// What must be done before the text lands (the dictation's save) runs after the wait that lets
// the application see the new clipboard, and the keys wait for it. The caller hears that the
// keys went before the wait to put the clipboard back; keys that could not be made are no paste.
TEST(PasteText, TheKeysWaitForWhatMustComeFirstAndTellWhenTheyWent) {
  for (const bool keys_fail : {false, true}) {
    SCOPED_TRACE(keys_fail ? "the keys fail" : "the keys go");
    test::FakeTextIo fake;
    fake.clipboard.text = "old";
    fake.keystrokes.fail = keys_fail;
    std::vector<std::string> steps;
    fake.on_sleep = [&](std::chrono::milliseconds d) {
      steps.push_back("sleep " + std::to_string(d.count()));
    };
    fake.keystrokes.on_chord = [&](const platform::KeyChord&) { steps.emplace_back("keys"); };
    ASSERT_TRUE(paste_text(
        fake.io, "hello", true,
        [&] { steps.push_back("before keys, clipboard " + fake.clipboard.text.value_or("-")); },
        [&] { steps.emplace_back("after keys"); }));
    const std::vector<std::string> went{"sleep 30", "before keys, clipboard hello", "keys",
                                        "after keys", "sleep 400"};
    const std::vector<std::string> failed{"sleep 30", "before keys, clipboard hello"};
    EXPECT_EQ(steps, keys_fail ? failed : went);
  }
}

TEST(PasteText, KeepsWhatTheUserCopiedMeanwhile) {
  test::FakeTextIo fake;
  fake.clipboard.text = "old";
  fake.on_sleep = [&](std::chrono::milliseconds d) {
    if (d == 400ms) {
      fake.clipboard.text = "copied by the user";
    }
  };
  ASSERT_TRUE(paste_text(fake.io, "hello", true));
  EXPECT_EQ(fake.clipboard.text, "copied by the user");
}

TEST(PasteText, WithoutAccessibilityOnlyCopies) {
  test::FakeTextIo fake;
  fake.accessibility = false;
  fake.clipboard.text = "old";
  const auto result = paste_text(fake.io, "hello", true);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, state::t("notice.allowAccessibilityPaste"));
  EXPECT_TRUE(fake.keystrokes.sent.empty());
  EXPECT_EQ(fake.clipboard.text, "hello");
}

TEST(PasteText, KeystrokeFailureLeavesTheTextOnTheClipboard) {
  for (const auto* language : {"en", "ja"}) {
    const UiLanguage ui(language);
    test::FakeTextIo fake;
    fake.clipboard.text = "old";
    fake.keystrokes.fail = true;
    const auto result = paste_text(fake.io, "hello", true);
    ASSERT_TRUE(result);
    const std::string separator = std::string(language) == "ja" ? "" : " ";
    EXPECT_EQ(*result, state::t("error.keystroke") + separator + state::t("notice.onClipboard"));
    EXPECT_EQ(fake.clipboard.text, "hello");
  }
}

// A clipboard that cannot be used fails the paste with what went wrong, which the place that
// shows it words.
TEST(PasteText, ClipboardFailures) {
  test::FakeTextIo fake;
  fake.clipboard.fail_open = true;
  EXPECT_EQ(paste_text(fake.io, "x", true).error(),
            (platform::ClipboardError{platform::ClipboardFault::unavailable, "no display"}));
  fake.clipboard.fail_open = false;
  fake.clipboard.fail_write = true;
  EXPECT_EQ(paste_text(fake.io, "x", true).error().fault, platform::ClipboardFault::refused);
  EXPECT_TRUE(fake.keystrokes.sent.empty());
}

// When the clipboard changes every time it is read (the user copies and copies again), the text
// would replace a copy that could not be kept: nothing is pasted, the clipboard stays as the user
// left it, and the failure says why (the dictation keeps the text in the history).
TEST(PasteText, AClipboardThatKeepsChangingIsLeftAlone) {
  test::FakeTextIo fake;
  fake.clipboard.text = "copied just now";
  const platform::ClipboardError kept_changing{platform::ClipboardFault::kept_changing,
                                               "the clipboard kept changing while it was read"};
  fake.clipboard.refuse_swap = kept_changing;
  EXPECT_EQ(paste_text(fake.io, "hello", true).error(), kept_changing);
  EXPECT_TRUE(fake.keystrokes.sent.empty());
  EXPECT_EQ(fake.clipboard.text, "copied just now");
  EXPECT_EQ(fake.clipboard.writes, 0);
}

// An image its owner was still making when the text went on the clipboard arrives while the text
// is pasted: the paste goes on at once, and puts the image back once it has come.
TEST(PasteText, AnImageThatArrivesAfterTheKeystrokeIsPutBack) {
  test::FakeTextIo fake;
  std::promise<platform::ReadContents> image;
  fake.clipboard.arriving = image.get_future().share();
  bool arrived = false;
  std::optional<bool> arrived_at_keystroke;
  fake.keystrokes.on_chord = [&](const platform::KeyChord&) { arrived_at_keystroke = arrived; };
  fake.on_sleep = [&](std::chrono::milliseconds d) {
    if (d == 400ms) {
      arrived = true;
      image.set_value(png);
    }
  };
  ASSERT_TRUE(paste_text(fake.io, "hello", true));
  EXPECT_EQ(arrived_at_keystroke, false);
  EXPECT_EQ(fake.clipboard.contents, png);
}

// Where the paste chord inserts PRIMARY (xterm and its kin, gVim), PRIMARY holds the text too
// and is put back as the clipboard is: only while it still holds the pasted text, and left with
// it when it held nothing. Where the chord pastes the clipboard, PRIMARY is never touched.
TEST(PasteText, PrimaryIsSetAndRestoredWhereThePasteReadsIt) {
  struct Case {
    const char* wm_class;
    const char* label;
    std::optional<std::string> primary_before;
    std::optional<std::string> selected_meanwhile;
    std::optional<std::string> primary_at_paste;
    std::optional<std::string> primary_after;
  };
  const Case cases[] = {
      {"XTerm", "restored", "selected", std::nullopt, "ls", "selected"},
      {"Gvim", "restored", "selected", std::nullopt, "ls", "selected"},
      {"mlterm", "held nothing", std::nullopt, std::nullopt, "ls", "ls"},
      {"PuTTY", "the user selected meanwhile", "selected", "selected later", "ls",
       "selected later"},
      {"Emacs", "pastes the clipboard", "selected", std::nullopt, "selected", "selected"},
      {"Termit", "pastes the clipboard", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wm_class) + ": " + c.label);
    test::FakeTextIo fake;
    fake.frontmost.window = platform::FrontmostWindow{c.wm_class, c.wm_class, 5, 1};
    fake.clipboard.text = "old";
    fake.clipboard.primary = c.primary_before;
    std::optional<std::string> primary_at_paste;
    fake.keystrokes.on_chord = [&](const platform::KeyChord&) {
      primary_at_paste = fake.clipboard.primary;
    };
    fake.on_sleep = [&](std::chrono::milliseconds d) {
      if (d == 400ms && c.selected_meanwhile) {
        fake.clipboard.primary = c.selected_meanwhile;
      }
    };
    ASSERT_TRUE(paste_text(fake.io, "ls", true));
    EXPECT_EQ(primary_at_paste, c.primary_at_paste);
    EXPECT_EQ(fake.clipboard.primary, c.primary_after);
    EXPECT_EQ(fake.clipboard.text, "old");
  }
}

TEST(PasteText, TerminalsAndEditorsGetTheirOwnPasteChord) {
  struct Case {
    const char* wm_class;
    std::vector<KeyChord> chords;
    std::optional<std::string> primary;
  };
  const Case cases[] = {
      {"Gnome-terminal", {{ChordKey::v, true}}, std::nullopt},
      // Shift+Insert inserts PRIMARY in xterm and gVim, so that holds the text as well.
      {"XTerm", {{ChordKey::insert, true, false}}, "ls"},
      {"URxvt", {{ChordKey::insert, true, false}}, "ls"},
      {"Gvim", {{ChordKey::insert, true, false}}, "ls"},
      // Emacs yanks the clipboard on Shift+Insert; its Ctrl+V scrolls.
      {"Emacs", {{ChordKey::insert, true, false}}, std::nullopt},
      // Neovim's windows insert the clipboard register "+" on Ctrl+R Ctrl+O and the keypad's +;
      // their Ctrl+V inserts the next key as it is.
      {"nvim-qt",
       {{ChordKey::r}, {ChordKey::o}, {ChordKey::keypad_plus, false, false}},
       std::nullopt},
      {"neovide",
       {{ChordKey::r}, {ChordKey::o}, {ChordKey::keypad_plus, false, false}},
       std::nullopt},
      {"Warpinator", {{ChordKey::v}}, std::nullopt},
  };
  for (const auto& c : cases) {
    test::FakeTextIo fake;
    fake.frontmost.window = platform::FrontmostWindow{c.wm_class, c.wm_class, 5, 1};
    ASSERT_TRUE(paste_text(fake.io, "ls", false)) << c.wm_class;
    EXPECT_EQ(fake.keystrokes.sent, c.chords) << c.wm_class;
    EXPECT_EQ(fake.clipboard.text, "ls") << c.wm_class;
    EXPECT_EQ(fake.clipboard.primary, c.primary) << c.wm_class;
  }
}

// Ctrl+Z suspends and Ctrl+C interrupts the program running in a terminal: a key without a
// safe chord in the application in front is refused and nothing is sent.
TEST(SendCommandKey, SendsOnlyChordsSafeForTheApplicationInFront) {
  struct Case {
    const char* wm_class;
    CommandKey key;
    std::optional<KeyChord> chord;
  };
  const Case cases[] = {
      {"Gedit", CommandKey::paste, KeyChord{ChordKey::v}},
      {"Gedit", CommandKey::copy, KeyChord{ChordKey::c}},
      {"Gedit", CommandKey::undo, KeyChord{ChordKey::z}},
      {"Gnome-terminal", CommandKey::copy, KeyChord{ChordKey::c, true}},
      {"Gnome-terminal", CommandKey::undo, std::nullopt},
      {"kgx", CommandKey::copy, KeyChord{ChordKey::c, true}},
      {"XTerm", CommandKey::paste, KeyChord{ChordKey::insert, true, false}},
      {"XTerm", CommandKey::copy, std::nullopt},
      {"XTerm", CommandKey::undo, std::nullopt},
      {"Termit", CommandKey::copy, KeyChord{ChordKey::insert, false, true}},
      {"Termit", CommandKey::undo, std::nullopt},
      // Emacs: Ctrl+Insert copies the region and the Undo key undoes; its Ctrl+C begins a
      // command and its Ctrl+Z hides the frame.
      {"Emacs", CommandKey::copy, KeyChord{ChordKey::insert, false, true}},
      {"Emacs", CommandKey::undo, KeyChord{ChordKey::undo, false, false}},
      // gVim: Ctrl+C leaves a selection, Ctrl+Z hides the window, the Undo key is text in
      // Insert mode.
      {"Gvim", CommandKey::copy, std::nullopt},
      {"Gvim", CommandKey::undo, std::nullopt},
      // Neovim: Ctrl+C leaves Insert mode, the Undo key is text there.
      {"nvim-qt", CommandKey::copy, std::nullopt},
      {"neovide", CommandKey::undo, std::nullopt},
      {"Warpinator", CommandKey::copy, KeyChord{ChordKey::c}},
  };
  for (const auto& c : cases) {
    test::FakeTextIo fake;
    fake.frontmost.window = platform::FrontmostWindow{c.wm_class, c.wm_class, 5, 1};
    const auto sent = send_command_key(fake.io, c.key);
    EXPECT_EQ(sent.has_value(), c.chord.has_value()) << c.wm_class;
    if (c.chord) {
      EXPECT_EQ(fake.keystrokes.sent, std::vector<KeyChord>{*c.chord}) << c.wm_class;
    } else {
      EXPECT_EQ(sent.error(), state::t("error.keystroke")) << c.wm_class;
      EXPECT_TRUE(fake.keystrokes.sent.empty()) << c.wm_class;
    }
  }
}

TEST(JoinNotice, JoinsBySpaceOrDirectly) {
  {
    const UiLanguage ui("en");
    EXPECT_EQ(state::join_notice("A.", "B."), "A. B.");
    EXPECT_EQ(state::join_notice("", "B."), "B.");
  }
  for (const auto* language : {"ja", "zh", "zh-TW"}) {
    const UiLanguage ui(language);
    EXPECT_EQ(state::join_notice("A。", "B。"), "A。B。");
  }
}

TEST(FrontmostPid, TellsThisProcessApart) {
  test::FakeFrontmostApp frontmost;
  EXPECT_EQ(frontmost_pid(frontmost).pid, 0);
  frontmost.window = platform::FrontmostWindow{"a", "a", static_cast<std::int32_t>(::getpid()), 1};
  EXPECT_TRUE(frontmost_pid(frontmost).is_self);
  frontmost.window->pid = 1;
  EXPECT_FALSE(frontmost_pid(frontmost).is_self);
}

// The focused application answers a copy by putting `selection` on the clipboard.
void select(test::FakeTextIo& fake, std::optional<std::string> selection) {
  fake.keystrokes.on_chord = [&fake, selection](const platform::KeyChord& chord) {
    if (chord.key == ChordKey::c && selection) {
      fake.clipboard.text = selection;
    }
  };
}

TEST(CaptureSelection, ReadsTheSelectionAndRestoresTheClipboard) {
  struct Case {
    const char* label;
    std::optional<std::string> before_text;
    std::optional<platform::SelectionContents> before_contents;
    std::optional<std::string> selection;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"selected word", "old", std::nullopt, "word", "word"},
      {"leading spaces kept", "old", std::nullopt, "  word", "  word"},
      {"only white space", "old", std::nullopt, " \n\t", std::nullopt},
      {"nothing selected", "old", std::nullopt, std::nullopt, std::nullopt},
      {"clipboard was empty", std::nullopt, std::nullopt, "word", "word"},
      {"clipboard held an image", std::nullopt, png, "word", "word"},
      {"clipboard held files", std::nullopt, copied_files, "word", "word"},
  };
  for (const auto& c : cases) {
    test::FakeTextIo fake;
    fake.clipboard.text = c.before_text;
    fake.clipboard.contents = c.before_contents;
    select(fake, c.selection);
    const auto result = text::capture_selection(fake.io);
    ASSERT_TRUE(result) << c.label;
    EXPECT_EQ(*result, c.expected) << c.label;
    if (c.before_contents) {
      EXPECT_EQ(fake.clipboard.contents, c.before_contents) << c.label;
    } else {
      EXPECT_EQ(fake.clipboard.text, c.before_text) << c.label;
    }
    const auto expected_wait = c.selection ? 55ms : 530ms;
    EXPECT_EQ(fake.slept, expected_wait) << c.label;
  }
}

TEST(CaptureSelection, Failures) {
  {
    test::FakeTextIo fake;
    fake.accessibility = false;
    fake.clipboard.text = "old";
    EXPECT_EQ(text::capture_selection(fake.io).error(),
              state::t("error.allowAccessibilityCommand"));
    EXPECT_EQ(fake.clipboard.writes, 0);
    EXPECT_TRUE(fake.keystrokes.sent.empty());
  }
  {
    test::FakeTextIo fake;
    fake.clipboard.text = "old";
    fake.keystrokes.fail = true;
    EXPECT_EQ(text::capture_selection(fake.io).error(), state::t("error.keystroke"));
    EXPECT_EQ(fake.clipboard.text, "old") << "restored before failing";
  }
  {
    test::FakeTextIo fake;
    fake.clipboard.fail_write = true;
    EXPECT_FALSE(text::capture_selection(fake.io));
  }
  for (const auto* language : {"en", "de", "ja"}) {
    SCOPED_TRACE(language);
    const UiLanguage ui(language);
    test::FakeTextIo fake;
    fake.clipboard.text = "copied just now";
    fake.clipboard.refuse_swap = platform::ClipboardError{
        platform::ClipboardFault::kept_changing, "the clipboard kept changing while it was read"};
    EXPECT_EQ(text::capture_selection(fake.io).error(),
              test::table_text(language, "error.clipboardKeptChanging"))
        << "the failure is shown in the UI language";
    EXPECT_TRUE(fake.keystrokes.sent.empty());
    EXPECT_EQ(fake.clipboard.text, "copied just now");
  }
}

TEST(Sentinel, IsFreshEachTime) {
  const auto a = text::new_sentinel();
  EXPECT_TRUE(a.starts_with("\u2063parlwise-brisel-"));
  EXPECT_EQ(a.size(), 3 + 16 + 36U);
  EXPECT_NE(a, text::new_sentinel());
}

}  // namespace
}  // namespace brisel::text
