/*
 * Runs `revert_ai_edit_in_app` on a fake desktop and checks what reaches the keyboard and the
 * clipboard. The first test walks a table of front windows: either undo and paste chords are sent,
 * or the text is just copied, and in both cases it ends up on the clipboard. The second makes
 * accessibility, the keystrokes and the clipboard fail in turn and compares the messages. Each
 * case gets a fresh fake, so nothing carries over but the UI language, which is global.
 */
#include "text/ai_edit_revert.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/text_platform.hpp"
#include "state/i18n.hpp"
#include "support_code/locale_tables.hpp"
#include "text/context.hpp"

namespace brisel::text {
namespace {

using namespace std::chrono_literals;
using platform::ChordKey;
using platform::KeyChord;

const platform::FrontmostWindow editor{"Mousepad", "mousepad", 5, 1};
const platform::FrontmostWindow other{"Gedit", "gedit", 6, 2};
const platform::FrontmostWindow terminal{"Gnome-terminal", "Gnome-terminal", 7, 3};
const platform::FrontmostWindow emacs{"Emacs", "Emacs", 8, 5};
const platform::FrontmostWindow gvim{"Gvim", "Gvim", 9, 6};
const platform::FrontmostWindow xterm{"XTerm", "XTerm", 10, 7};
// The third field is a process id. This window has the test program's own, while those above have
// made-up numbers, so it alone stands for the program itself.
const platform::FrontmostWindow ourselves{"brisel", "brisel", static_cast<std::int32_t>(::getpid()),
                                          4};

// The name the recorded application had: what detection makes of the editor's window.
std::string editor_name() {
  test::FakeTextIo fake;
  fake.frontmost.window = editor;
  // Dereferenced without a check, so `editor` has to stay a window that detection can name.
  return detect_app_context(fake.frontmost, true)->name;
}

TEST(RevertAiEdit, UndoesAndPastesOnlyInTheApplicationThatGotTheText) {
  struct Case {
    const char* label;
    std::optional<platform::FrontmostWindow> front;
    std::optional<std::string> recorded;
    RevertOutcome outcome;
    std::vector<KeyChord> sent;  // undo, then paste, when reverted
    // Where the paste chord in front reads PRIMARY, a copy goes there too.
    std::optional<std::string> primary = std::nullopt;
  };
  const std::vector<KeyChord> ctrl_z_ctrl_v{{ChordKey::z}, {ChordKey::v}};
  const Case cases[] = {
      {"same application", editor, editor_name(), RevertOutcome::reverted, ctrl_z_ctrl_v},
      {"no recorded name: whatever is in front", other, std::nullopt, RevertOutcome::reverted,
       ctrl_z_ctrl_v},
      {"another application", other, editor_name(), RevertOutcome::copied, {}},
      {"nothing in front", std::nullopt, editor_name(), RevertOutcome::copied, {}},
      {"this program in front", ourselves, std::nullopt, RevertOutcome::copied, {}},
      {"a terminal never gets Ctrl+Z", terminal, std::nullopt, RevertOutcome::copied, {}},
      {"xterm: no undo chord, and its paste reads PRIMARY",
       xterm,
       std::nullopt,
       RevertOutcome::copied,
       {},
       "as spoken"},
      {"gVim has no undo chord safe in every mode",
       gvim,
       std::nullopt,
       RevertOutcome::copied,
       {},
       "as spoken"},
      {"Emacs undoes with its Undo key and yanks",
       emacs,
       std::nullopt,
       RevertOutcome::reverted,
       {{ChordKey::undo, false, false}, {ChordKey::insert, true, false}}},
  };
  for (const auto& c : cases) {
    test::FakeTextIo fake;
    fake.frontmost.window = c.front;
    // Differs from the text being restored, so the hook below can tell whether a chord came before
    // or after the clipboard was written.
    fake.clipboard.text = "old";
    std::vector<std::optional<std::string>> clipboard_at_chord;
    fake.keystrokes.on_chord = [&](const KeyChord&) {
      clipboard_at_chord.push_back(fake.clipboard.text);
    };
    const auto result = revert_ai_edit_in_app(fake.io, "as spoken", c.recorded, false);
    // Stops the whole test here on an error, because the next line dereferences the result.
    ASSERT_TRUE(result) << c.label;
    EXPECT_EQ(*result, c.outcome) << c.label;
    EXPECT_EQ(fake.clipboard.text, "as spoken") << c.label;
    EXPECT_EQ(fake.clipboard.primary, c.primary) << c.label;
    if (c.outcome == RevertOutcome::reverted) {
      EXPECT_EQ(fake.keystrokes.sent, c.sent) << c.label;
      // The first chord is the undo. At that moment the clipboard must still hold `old`: the
      // spoken text is put there between the two chords.
      EXPECT_EQ(clipboard_at_chord.front(), "old") << c.label << ": the undo before the paste";
      EXPECT_GE(fake.slept, 350ms) << c.label << ": focus settle and undo pause";
    } else {
      EXPECT_TRUE(fake.keystrokes.sent.empty()) << c.label;
    }
  }
}

TEST(RevertAiEdit, FailuresCarryTheirMessage) {
  {
    test::FakeTextIo fake;
    fake.frontmost.window = editor;
    // Without accessibility no chord may be sent, yet the text is still copied, so the user can
    // paste it by hand.
    fake.accessibility = false;
    const auto result = revert_ai_edit_in_app(fake.io, "as spoken", std::nullopt, true);
    EXPECT_EQ(result, std::unexpected(state::t("notice.allowAccessibilityPaste")));
    EXPECT_EQ(fake.clipboard.text, "as spoken");
    EXPECT_TRUE(fake.keystrokes.sent.empty());
  }
  {
    test::FakeTextIo fake;
    fake.frontmost.window = editor;
    fake.keystrokes.fail = true;
    const auto result = revert_ai_edit_in_app(fake.io, "as spoken", std::nullopt, true);
    EXPECT_EQ(result, std::unexpected(state::t("error.keystroke")));
  }
  {
    test::FakeTextIo fake;
    // The front window is not the recorded application, which leads to the copy-only path; the
    // refused write then leaves no way to hand over the text.
    fake.frontmost.window = other;
    fake.clipboard.fail_write = true;
    state::set_current_ui_language("fr");
    const auto result = revert_ai_edit_in_app(fake.io, "as spoken", editor_name(), true);
    // Set back before the expectation, so later tests run in English even if it fails. The result
    // already holds its message, made while French was set.
    state::set_current_ui_language("en");
    EXPECT_EQ(result, std::unexpected(test::table_text("fr", "error.clipboardRefused")))
        << "the copy fallback failed, said in the UI language";
  }
}

}  // namespace
}  // namespace brisel::text
