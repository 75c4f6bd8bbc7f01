// A change of the UI language reaches every page of the real program, under Xvfb: the overlay
// and the bar, loaded at start; the scratchpad and the main window, whose pages load only when
// they are first shown, so that one of them may be loaded after the change; and pages already
// loaded, shown or hidden, which switch without loading again.
//
// Each page runs language_probe.js (named to the test build in BRISEL_TEST_PAGE_PROBE), which
// reports the document's lang and dir and the page's texts whenever they change ("shows ..."
// lines in the program's log). The probe in the bar changes the language to German through the
// command the settings screen calls; the one in the main window picks Arabic on its settings
// screen once the test presses the pointer in it. Both tables are fetched by the pages when they
// switch; English is the only one compiled in. Screenshots go to the artifact folder.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "support_code/desktop_input.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* main_title = "Parlwise Brisel";

// What a page must show in a language: its document's lang (and dir, for the pages that set it)
// and the texts of some of its keys, from different parts of the page.
struct PageLook {
  const char* label;
  bool sets_direction;
  std::vector<std::string> keys;
};

const std::vector<PageLook> pages{
    // Idle, the overlay renders nothing: its lang is what its next text would be written in.
    {"overlay", false, {}},
    {"briselbar", false, {"briselbar.clickToDictate"}},
    {"scratchpad", true, {"scratchpad.title", "scratchpad.placeholder", "scratchpad.new"}},
    {"main", true, {"nav.home", "nav.settings", "scratchpad.title"}},
};

// The scratchpad's window is named as its heading, in the UI language.
std::string scratchpad_title(const std::string& language) {
  return locale_text(language, "scratchpad.title");
}

const PageLook& page_look(const std::string& label) {
  for (const auto& page : pages) {
    if (label == page.label) return page;
  }
  throw std::invalid_argument("no page " + label);
}

// Whether a probe line reports the page showing `language` as its look asks.
bool shows(const std::string& line, const std::string& label, const std::string& language) {
  const auto& look = page_look(label);
  const std::string head = "test report " + label + ": shows " + language + " ";
  const auto at = line.find(head);
  if (at == std::string::npos) return false;
  const std::string rest = line.substr(at + head.size());
  if (look.sets_direction && !rest.starts_with(language == "ar" ? "rtl " : "ltr ")) return false;
  for (const auto& key : look.keys) {
    if (rest.find(locale_text(language, key)) == std::string::npos) return false;
  }
  return true;
}

class LanguagePages : public ProgramDesktopTest {
 protected:
  // Signed in (the fixture's stored sign-in), so the main window starts hidden; the default
  // page drive of test builds is left out, as it saves a whole settings record of its own.
  static void SetUpTestSuite() {
    start_desktop("", {"BRISEL_TEST_PAGE_PROBE=" BRISEL_DESKTOP_TEST_DIR "/language_probe.js",
                       "BRISEL_TEST_PAGE_SCRIPT=/dev/null"});
  }

  // Waits until the page shows `language` with all its keys' texts, at most `timeout`; false
  // when it did not.
  static bool page_shows(const std::string& label, const std::string& language,
                         std::chrono::milliseconds timeout = desktop_patience) {
    return desktop()
        .log
        ->wait_for([&](const std::string& line) { return shows(line, label, language); }, 0,
                   timeout)
        .has_value();
  }

  // Every page, within one spell of patience for all of them.
  static void expect_every_page_shows(const std::string& language) {
    const auto deadline = std::chrono::steady_clock::now() + desktop_patience;
    for (const auto& page : pages) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      EXPECT_TRUE(page_shows(page.label, language, std::max(left, 0ms)))
          << page.label << " does not show " << language << "; it last showed:\n"
          << last_look(page.label);
    }
  }

  static std::string last_look(const std::string& label) {
    std::string last;
    for (const auto& line : desktop().log->lines_from(0)) {
      if (line.find("test report " + label + ": shows ") != std::string::npos) last = line;
    }
    return last;
  }

  // How often a page has loaded: its test probe tells "listening" once per load.
  static int loads(const std::string& label) {
    int count = 0;
    for (const auto& line : desktop().log->lines_from(0)) {
      count += line.ends_with("test report " + label + ": listening") ? 1 : 0;
    }
    return count;
  }

  // The bar probe's "panel <language> <top> <bottom> <window height> <settled|moving>" report.
  struct PanelReport {
    int top = 0;
    int bottom = 0;
    int window_height = 0;
    bool settled = false;
    // The panel lies whole in the window once nothing moves it any more.
    [[nodiscard]] bool fits_at_rest() const {
      return settled && top >= 0 && bottom <= window_height;
    }
  };
  static std::optional<PanelReport> panel_report(const std::string& line,
                                                 const std::string& language) {
    const std::string head = "test report briselbar: panel " + language + " ";
    const auto at = line.find(head);
    if (at == std::string::npos) return std::nullopt;
    std::istringstream words(line.substr(at + head.size()));
    PanelReport report;
    std::string settled;
    if (!(words >> report.top >> report.bottom >> report.window_height >> settled)) {
      return std::nullopt;
    }
    report.settled = settled == "settled";
    return report;
  }

  static void expect_shown(const std::string& title) {
    EXPECT_TRUE(eventually([&] { return window_mapped(title) == 1; })) << title << " not shown";
  }

  // Starts a hands-free dictation (a double tap of the hold key), whose overlay tells in
  // `language` how to end it; a screenshot keeps it; Escape then cancels it.
  void dictate_hands_free_and_keep(const std::string& language, const std::string& name) {
    const auto mark = log_mark();
    keyboard().double_tap(XK_Control_R);
    const auto hint = locale_text(language, "overlay.escToCancel");
    const auto shown = desktop().log->wait_for(
        [&](const std::string& line) {
          return line.find("test report overlay: shows " + language + " ") != std::string::npos &&
                 line.find(hint) != std::string::npos;
        },
        mark, desktop_patience);
    ASSERT_TRUE(shown) << "the overlay did not show \"" << hint << "\"; it last showed:\n"
                       << last_look("overlay");
    expect_hint_reads_in_order(language, *shown);
    // The check is the page's report; the picture, for people, waits for a frame or two.
    std::this_thread::sleep_for(300ms);
    screenshot(name);
    keyboard().tap(XK_Escape);
    expect_idle_and_quiet(mark);
  }

  // The hint names the key that ends the dictation, in words of the language and a Latin key
  // name: its words, in the order written, are drawn one after another in the language's
  // direction (the probe's "hint <language> <word>@<x> ..." after the hint showed).
  static void expect_hint_reads_in_order(const std::string& language, std::size_t from) {
    const std::string head = "test report overlay: hint " + language + " ";
    const auto reported = desktop().log->wait_for(
        [&](const std::string& line) { return line.find(head) != std::string::npos; }, from,
        desktop_patience);
    ASSERT_TRUE(reported) << "the overlay did not report where its hint's words are";
    const std::string line = desktop().log->lines_from(*reported).front();
    std::istringstream words(line.substr(line.find(head) + head.size()));
    std::vector<int> centres;
    for (std::string word; words >> word;) {
      centres.push_back(std::stoi(word.substr(word.rfind('@') + 1)));
    }
    ASSERT_GE(centres.size(), 2u) << line;
    const bool right_to_left = language == "ar";
    for (std::size_t i = 1; i < centres.size(); ++i) {
      EXPECT_TRUE(right_to_left ? centres[i] < centres[i - 1] : centres[i] > centres[i - 1])
          << "word " << i << " is drawn out of order: " << line;
    }
  }

  // Rests the pointer on the bar, which then shows its label in `language`; a screenshot keeps
  // it. The pointer then leaves.
  static void hover_bar_and_keep(const std::string& language, const std::string& name) {
    const auto bar = shown_window_box(bar_title);
    ASSERT_TRUE(bar) << "the bar is not shown";
    const auto mark = desktop().log->size();
    ASSERT_TRUE(point_at(bar->x + bar->width / 2, bar->y + bar->height / 2));
    // Expanded, the bar writes its label beside the icon as well as in its aria-label.
    const auto label = locale_text(language, "briselbar.clickToDictate");
    ASSERT_TRUE(desktop().log->wait_for(
        [&](const std::string& line) {
          const auto first = line.find(label);
          return line.find("test report briselbar: shows ") != std::string::npos &&
                 first != std::string::npos &&
                 line.find(label, first + label.size()) != std::string::npos;
        },
        mark, desktop_patience))
        << "the bar did not expand under the pointer";
    screenshot(name);
    (void)point_at(0, 0);
  }
};

TEST_F(LanguagePages, PagesLoadedLaterShowTheLanguageChangedBefore) {
  const auto picked = desktop().log->wait_for(
      [](const std::string& line) {
        return line.find("test report briselbar: picked de ") != std::string::npos;
      },
      0, desktop_patience);
  ASSERT_TRUE(picked) << "the bar's probe did not change the language";
  ASSERT_TRUE(desktop().log->lines_from(*picked).front().ends_with("picked de saved"))
      << desktop().log->lines_from(*picked).front();
  EXPECT_EQ(window_mapped(main_title), 0) << "the main window was shown at start";
  EXPECT_EQ(window_mapped(scratchpad_title("de")), 0) << "the scratchpad was shown at start";

  // Loaded before the change, shown or not.
  ASSERT_TRUE(page_shows("overlay", "de")) << last_look("overlay");
  ASSERT_TRUE(page_shows("briselbar", "de")) << last_look("briselbar");
  EXPECT_EQ(loads("main"), 0) << "the hidden main window's page loaded at start";
  EXPECT_EQ(loads("scratchpad"), 0) << "the hidden scratchpad's page loaded at start";
  ASSERT_NO_FATAL_FAILURE(hover_bar_and_keep("de", "language-de-bar"));
  ASSERT_NO_FATAL_FAILURE(dictate_hands_free_and_keep("de", "language-de-overlay"));

  // Loaded after it, when first shown from the tray (whose menu speaks German too).
  ASSERT_NO_FATAL_FAILURE(click_tray("de", "tray.scratchpad"));
  expect_shown(scratchpad_title("de"));
  ASSERT_TRUE(page_shows("scratchpad", "de")) << last_look("scratchpad");
  screenshot("language-de-scratchpad");
  // Closed again, as a user does; its page stays loaded, hidden.
  (void)run_desktop_probe({"close", scratchpad_title("de")});
  EXPECT_TRUE(eventually([] { return window_mapped(scratchpad_title("de")) == 0; }));

  ASSERT_NO_FATAL_FAILURE(click_tray("de", "tray.open"));
  expect_shown(main_title);
  EXPECT_TRUE(page_shows("main", "de")) << last_look("main");
  screenshot("language-de-main");
}

TEST_F(LanguagePages, ALanguageChangedOnTheSettingsScreenReachesEveryLoadedPage) {
  for (const auto& page : pages) {
    ASSERT_EQ(loads(page.label), 1) << page.label << " is not loaded once";
  }
  const auto main_window = shown_window_box(main_title);
  ASSERT_TRUE(main_window) << "the main window is not shown";
  // A press in an empty corner of the window; the main page's probe then picks Arabic.
  const auto mark = log_mark();
  ASSERT_TRUE(point_at(main_window->x + main_window->width - 8,
                       main_window->y + main_window->height - 8, true));
  ASSERT_TRUE(desktop().log->wait_for(
      [](const std::string& line) { return line.ends_with("test report main: picked ar"); }, mark,
      desktop_patience))
      << "the settings screen's language was not picked";

  // Every page switches where it is: the main window shown, the scratchpad and the overlay
  // hidden, the bar shown; none loads again.
  expect_every_page_shows("ar");
  for (const auto& page : pages) {
    EXPECT_EQ(loads(page.label), 1) << page.label << " loaded again";
  }
  screenshot("language-ar-main");
  ASSERT_NO_FATAL_FAILURE(hover_bar_and_keep("ar", "language-ar-bar"));
  ASSERT_NO_FATAL_FAILURE(dictate_hands_free_and_keep("ar", "language-ar-overlay"));

  // The hidden scratchpad shows Arabic when it is shown again, from the tray's Arabic menu.
  ASSERT_NO_FATAL_FAILURE(click_tray("ar", "tray.scratchpad"));
  expect_shown(scratchpad_title("ar"));
  EXPECT_EQ(loads("scratchpad"), 1) << "the scratchpad loaded again when shown";
  screenshot("language-ar-scratchpad");
}

// Russian's hover hint wraps to two lines on the bar: the hovered window grows to its panel,
// which then lies whole inside it once the pill below it has grown too, as the screenshot shows.
// The main page's probe picks Russian when F9 is pressed in it.
TEST_F(LanguagePages, TheHoveredBarFitsItsPanelInRussian) {
  ASSERT_NO_FATAL_FAILURE(click_tray("ar", "tray.open"));
  expect_shown(main_title);
  const auto mark = log_mark();
  ASSERT_TRUE(eventually([&] {
    keyboard().tap(XK_F9);
    return desktop()
        .log
        ->wait_for([](const std::string& line) { return line.ends_with("main: picked ru"); }, mark,
                   1s)
        .has_value();
  })) << "the settings screen's language was not picked";
  ASSERT_TRUE(page_shows("briselbar", "ru")) << last_look("briselbar");
  // Closed, so that the screenshot shows the bar alone (the test's desktop keeps no window
  // above the others). The scratchpad is named in Russian now.
  for (const auto& title : {std::string(main_title), scratchpad_title("ru")}) {
    (void)run_desktop_probe({"close", title});
    EXPECT_TRUE(eventually([&] { return window_mapped(title) != 1; })) << title;
  }

  const auto bar = shown_window_box(bar_title);
  ASSERT_TRUE(bar) << "the bar is not shown";
  const auto hovered = desktop().log->size();
  ASSERT_TRUE(point_at(bar->x + bar->width / 2, bar->y + bar->height / 2));
  const auto fits = desktop().log->wait_for(
      [](const std::string& line) {
        const auto report = panel_report(line, "ru");
        return report && report->fits_at_rest();
      },
      hovered, desktop_patience);
  std::string reports;
  for (const auto& line : desktop().log->lines_from(hovered)) {
    if (panel_report(line, "ru")) reports += line + "\n";
  }
  EXPECT_TRUE(fits) << "the panel never fit its window at rest; the panel's reports:\n" << reports;
  screenshot("language-ru-bar");
  (void)point_at(0, 0);
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
