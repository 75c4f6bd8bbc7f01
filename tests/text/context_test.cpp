/*
 * Checks how a front window becomes an application name with a category, and which key chords that
 * application gets. The first tests call `app_context_from` directly with names, ids and titles;
 * the next go through `detect_app_context`, which takes these from a fake window.
 * `target_app_context_task` is then tested for choosing between the scratchpad, a context handed
 * over and detection. The last test runs one table through both naming and `app_keys`, so that an
 * application's name and its chords are checked together.
 */
#include "text/context.hpp"

#include <gtest/gtest.h>

#include "fakes/text_platform.hpp"

namespace brisel::text {
namespace {

// `app` holds a name and an id, in that order. A `title` of nullopt is a window whose title is not
// known, and an `expected` of nullopt means nothing could be named.
struct Case {
  const char* label;
  platform::FrontmostWindow app;
  std::optional<std::string> title;
  std::optional<AppContext> expected;
};

// A browser is named after the site in its title, with the browser in brackets, and takes the
// site's category; without a known site it stays itself, as `other`. An application found in no
// table keeps its own name, trimmed, or takes one made from its id when the name is blank. Only
// when both are blank is there no context.
TEST(AppContextFrom, NamesApplicationsFromTheTables) {
  using enum AppCategory;
  // The suffix rows fix an order. `tool.EXE.exe` loses `.exe` and then `.EXE`, leaving `tool`;
  // `tool.exe.EXE` loses only the last, as `.exe` is not tried again, and becomes `Tool.exe`.
  // Upper-casing the first letter can lengthen a name: `ßtool` gives `SStool`. Table entries match
  // in different ways: `Bearbeiter` is taken for Bear because it contains that name, but
  // `mycode.exe` is not taken for an editor whose id it merely ends with.
  const Case cases[] = {
      {"chrome gmail",
       {"Google Chrome", "com.google.Chrome"},
       "Inbox - Gmail",
       AppContext{"Gmail (Chrome)", email}},
      {"arc", {"Arc", "company.thebrowser.Browser"}, "Anything", AppContext{"Arc", other}},
      {"dia wins its longer needle",
       {"Dia", "company.thebrowser.dia"},
       "",
       AppContext{"Dia", other}},
      {"browser without site",
       {"Safari", "com.apple.Safari"},
       "My page",
       AppContext{"Safari", other}},
      {"first site row wins",
       {"Safari", "com.apple.Safari"},
       "Claude – project notes",
       AppContext{"Claude (Safari)", other}},
      {"no title", {"Safari", "com.apple.Safari"}, std::nullopt, AppContext{"Safari", other}},
      {"slack", {"Slack", "com.tinyspeck.slackmacgap"}, std::nullopt, AppContext{"Slack", chat}},
      {"vs code by id",
       {"Code", "com.microsoft.VSCode"},
       std::nullopt,
       AppContext{"VS Code", code}},
      {"bear by name substring",
       {"Bearbeiter", "org.example.tool"},
       std::nullopt,
       AppContext{"Bear", document}},
      {"unlisted trimmed",
       {"  Foo Editor  ", "org.example.foo"},
       std::nullopt,
       AppContext{"Foo Editor", other}},
      {"exe stripped", {"", "tool.exe"}, std::nullopt, AppContext{"Tool", other}},
      {"exe then EXE", {"", "tool.EXE.exe"}, std::nullopt, AppContext{"Tool", other}},
      {"EXE before exe kept", {"", "tool.exe.EXE"}, std::nullopt, AppContext{"Tool.exe", other}},
      {"upper-casing may grow", {"", "ßtool"}, std::nullopt, AppContext{"SStool", other}},
      {"nothing to name", {"  ", "  "}, std::nullopt, std::nullopt},
      {"exe needle is exact", {"", "mycode.exe"}, std::nullopt, AppContext{"Mycode", other}},
      // X11 classes of the same applications.
      {"x11 firefox gmail",
       {"firefox-esr", "firefox-esr"},
       "Inbox (3) - Gmail — Mozilla Firefox",
       AppContext{"Gmail (Firefox)", email}},
      {"x11 chrome", {"Google-chrome", "Google-chrome"}, "New Tab", AppContext{"Chrome", other}},
      {"x11 chromium github",
       {"Chromium", "Chromium"},
       "GitHub - repo",
       AppContext{"GitHub (Chromium)", code}},
      {"x11 thunderbird",
       {"thunderbird", "thunderbird"},
       std::nullopt,
       AppContext{"Thunderbird", email}},
      {"x11 telegram",
       {"TelegramDesktop", "TelegramDesktop"},
       std::nullopt,
       AppContext{"Telegram", chat}},
      {"x11 vs code", {"Code", "Code"}, std::nullopt, AppContext{"VS Code", code}},
      {"x11 pycharm",
       {"jetbrains-pycharm", "jetbrains-pycharm"},
       std::nullopt,
       AppContext{"JetBrains IDE", code}},
      {"x11 writer",
       {"libreoffice-writer", "libreoffice-writer"},
       std::nullopt,
       AppContext{"LibreOffice Writer", document}},
      {"x11 gnome terminal",
       {"Gnome-terminal", "Gnome-terminal"},
       std::nullopt,
       AppContext{"GNOME Terminal", code}},
      {"x11 xterm", {"XTerm", "XTerm"}, std::nullopt, AppContext{"XTerm", code}},
      // Short classes are matched whole: elementary OS's applications are not the Element chat
      // application, and "Cooperative" is not the Opera browser.
      {"x11 element", {"Element", "Element"}, std::nullopt, AppContext{"Element", chat}},
      {"x11 elementary files",
       {"io.elementary.files", "io.elementary.files"},
       std::nullopt,
       AppContext{"io.elementary.files", other}},
      {"x11 opera", {"Opera", "Opera"}, "Start Page", AppContext{"Opera", other}},
      {"x11 cooperative", {"Cooperative", "Cooperative"}, "Mail", AppContext{"Cooperative", other}},
      {"x11 unknown class",
       {"Gimp-2.10", "Gimp-2.10"},
       std::nullopt,
       AppContext{"Gimp-2.10", other}},
      // Warp is a word of the id or the name, never the start of another application's name.
      {"warp by its id", {"Warp", "dev.warp.Warp-Stable"}, std::nullopt, AppContext{"Warp", code}},
      {"warp by its package", {"", "warp-terminal"}, std::nullopt, AppContext{"Warp", code}},
      {"x11 warpinator",
       {"Warpinator", "Warpinator"},
       std::nullopt,
       AppContext{"Warpinator", other}},
      {"warpinator by its id",
       {"Warpinator", "org.x.Warpinator"},
       std::nullopt,
       AppContext{"Warpinator", other}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_context_from(c.app, c.title), c.expected) << c.label;
  }
}

TEST(AppContextFrom, KeepsTheFirstSixtyCharacters) {
  const std::string long_name(80, 'x');
  EXPECT_EQ(app_context_from({long_name, "org.example"}, std::nullopt)->name, std::string(60, 'x'));
  // Each of these characters takes three bytes in UTF-8, so the 70 make 210 bytes and the 60 kept
  // make 180. A limit counted in bytes would keep 20 characters, or cut one apart at another
  // length.
  std::string wide;
  for (int i = 0; i < 70; ++i) {
    wide += "한";
  }
  const auto named = app_context_from({wide, "org.example"}, std::nullopt);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name.size(), 60U * 3U);
}

TEST(DetectAppContext, ReadsTheTitleOnlyWithAccessibility) {
  test::FakeFrontmostApp frontmost;
  frontmost.window = platform::FrontmostWindow{"Google-chrome", "Google-chrome", 42, 7};
  frontmost.title = "Inbox - Gmail";
  EXPECT_EQ(detect_app_context(frontmost, false), (AppContext{"Chrome", AppCategory::other}));
  // It is not enough that the title goes unused: without accessibility it must not even be asked
  // for.
  EXPECT_EQ(frontmost.title_reads, 0);
  EXPECT_EQ(detect_app_context(frontmost, true),
            (AppContext{"Gmail (Chrome)", AppCategory::email}));

  // This makes 1029 bytes with the site's name at the very end. The browser must be named as if it
  // had no title, not from a shortened or fully searched one.
  frontmost.title = std::string(1024, 'g') + "gmail";
  EXPECT_EQ(detect_app_context(frontmost, true)->name, "Chrome") << "an oversized title is none";

  frontmost.window.reset();
  EXPECT_EQ(detect_app_context(frontmost, true), std::nullopt);

  // Unlike the case above there is a window here, but with both its name and id empty there is
  // nothing to name it by.
  frontmost.window = platform::FrontmostWindow{"", "", 0, 9};
  EXPECT_EQ(detect_app_context(frontmost, true), std::nullopt) << "a window without WM_CLASS";
}

TEST(TargetAppContext, ScratchpadHandedOverAndDetection) {
  const AppContext slack{"Slack", AppCategory::chat};
  // Detection has a fixed answer, Slack, so a Slack result in the cases without a handed-over
  // context shows that detection was used.
  const auto detect = [&] { return std::optional<AppContext>(slack); };
  const AppContext scratchpad{"Scratchpad", AppCategory::document};
  // The first flag means the scratchpad and wins over everything else: the second flag may be off,
  // and a context handed over is ignored.
  EXPECT_EQ(target_app_context_task({true, false, {}}, detect), scratchpad);
  EXPECT_EQ(target_app_context_task({true, true, std::optional<AppContext>(slack)}, detect),
            scratchpad);
  // The third field has three states. `{}` means nothing was handed over, so detection decides. A
  // filled optional is used as it is, Mail rather than the detected Slack. An empty optional is an
  // answer as well, namely that there was no application, and detection must not replace it.
  EXPECT_EQ(target_app_context_task({false, true, {}}, detect), slack);
  EXPECT_EQ(target_app_context_task({false, false, {}}, detect), std::nullopt);
  const AppContext mail{"Mail", AppCategory::email};
  EXPECT_EQ(target_app_context_task({false, true, std::optional<AppContext>(mail)}, detect), mail);
  EXPECT_EQ(target_app_context_task({false, true, std::optional<AppContext>()}, detect),
            std::nullopt);
  // With the second flag off there is no context at all, not even one that was handed over.
  EXPECT_EQ(target_app_context_task({false, false, std::optional<AppContext>(mail)}, detect),
            std::nullopt);
}

// The one list of terminals and editors with bindings of their own. Classes are compared whole
// and ignoring case: look-alikes that contain a terminal's class, or are contained in one, are
// ordinary applications with the standard chords.
TEST(AppKeys, RecognisesTerminalsAndEditorsByTheirWholeClass) {
  using enum AppKeys;
  struct KeysCase {
    const char* wm_class;
    const char* name;
    AppKeys keys;
  };
  // Some rows differ by very little and need the whole-class comparison: `Termite` gets `shifted`
  // but `Termit` gets `insert_keys`. `XTerm` and `xterm` stand side by side to show that case does
  // not matter. A new terminal needs its name and its keys in one row here.
  const KeysCase cases[] = {
      {"Gnome-terminal", "GNOME Terminal", shifted},
      {"kgx", "Console", shifted},
      {"org.gnome.Console", "Console", shifted},
      {"org.gnome.Ptyxis", "Ptyxis", shifted},
      {"io.elementary.terminal", "Terminal", shifted},
      {"konsole", "Konsole", shifted},
      {"Xfce4-terminal", "Xfce Terminal", shifted},
      {"Mate-terminal", "MATE Terminal", shifted},
      {"Lxterminal", "LXTerminal", shifted},
      {"qterminal", "QTerminal", shifted},
      {"deepin-terminal", "Deepin Terminal", shifted},
      {"Tilix", "Tilix", shifted},
      {"Terminator", "Terminator", shifted},
      {"terminology", "Terminology", shifted},
      {"Guake", "Guake", shifted},
      {"Tilda", "Tilda", shifted},
      {"yakuake", "Yakuake", shifted},
      {"Sakura", "Sakura", shifted},
      {"Roxterm", "ROXTerm", shifted},
      {"Termite", "Termite", shifted},
      {"cool-retro-term", "cool-retro-term", shifted},
      {"com.raggesilver.BlackBox", "Black Box", shifted},
      {"Hyper", "Hyper", shifted},
      {"tabby", "Tabby", shifted},
      {"org.wezfurlong.wezterm", "WezTerm", shifted},
      {"kitty", "kitty", shifted},
      {"Alacritty", "Alacritty", shifted},
      {"foot", "foot", shifted},
      {"footclient", "foot", shifted},
      {"com.mitchellh.ghostty", "Ghostty", shifted},
      {"dev.warp.Warp", "Warp", shifted},
      {"contour", "Contour", shifted},
      {"Rio", "Rio", shifted},
      {"Zutty", "Zutty", shifted},
      {"st-256color", "st", shifted},
      {"XTerm", "XTerm", shift_insert},
      {"xterm", "XTerm", shift_insert},
      {"UXTerm", "XTerm", shift_insert},
      {"URxvt", "urxvt", shift_insert},
      {"Rxvt", "rxvt", shift_insert},
      {"Eterm", "Eterm", shift_insert},
      {"mlterm", "mlterm", shift_insert},
      {"Putty", "PuTTY", shift_insert},
      {"Pterm", "pterm", shift_insert},
      {"Termit", "Termit", insert_keys},
      {"Emacs", "Emacs", emacs},
      {"Gvim", "gVim", shift_insert},
      {"nvim-qt", "Neovim Qt", neovim},
      {"neovide", "Neovide", neovim},
  };
  for (const auto& c : cases) {
    // The class serves as both name and id, as in the X11 rows of the first test.
    const platform::FrontmostWindow app{c.wm_class, c.wm_class};
    EXPECT_EQ(app_context_from(app, std::nullopt), (AppContext{c.name, AppCategory::code}))
        << c.wm_class;
    EXPECT_EQ(app_keys(app), c.keys) << c.wm_class;
  }
  // These must fall through to the standard chords. `Footnotes` begins with `foot`, `Ario` ends
  // with `rio` and `Xtermcontrol` begins with `xterm`. `Code` shows that the category does not
  // decide: it is in the `code` category, like the terminals, but has no chords of its own. The
  // empty string is a window without a class.
  for (const char* other :
       {"Warpinator", "Footnotes", "Hyperion", "Stellarium", "Ario", "Gnome-terminal-preferences",
        "Xtermcontrol", "Konsolekalendar", "io.elementary.files", "Emacsclient-helper", "Code",
        "firefox", "Gedit", "jetbrains-idea", "Element", ""}) {
    EXPECT_EQ(app_keys({other, other}), standard) << other;
  }
}

}  // namespace
}  // namespace brisel::text
