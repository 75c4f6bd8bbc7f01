/*
 * Builds tray menu models from small sets of inputs and checks order, ids, labels and check marks.
 * The first test flattens the whole tree into text lines and compares them at once; the others
 * reach into the model by position, so they depend on the order which that first test pins down.
 * The UI language is shared state that the fixture sets around each test.
 */
#include "shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include "state/i18n.hpp"

namespace brisel::shell {
namespace {

// The menu as lines: "<depth> <id> <label> [checked]", separators as "---".
std::vector<std::string> lines(const std::vector<TrayMenuItem>& items, int depth = 1) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (item.kind == TrayMenuItem::Kind::separator) {
      out.push_back(std::to_string(depth) + " ---");
      continue;
    }
    std::string line = std::to_string(depth) + " " + item.id + " " + item.label;
    if (item.checked) line += " [checked]";
    out.push_back(line);
    // Children follow their parent one level deeper, so the list keeps display order.
    for (auto& child : lines(item.children, depth + 1)) out.push_back(child);
  }
  return out;
}

// Resetting on both sides keeps the German test from leaking into another, even when an assertion
// ends it early.
class TrayMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { state::set_current_ui_language("en"); }
  void TearDown() override { state::set_current_ui_language("en"); }
};

TEST_F(TrayMenuTest, FullMenuInDisplayOrder) {
  const TrayMenuInputs inputs{{"en", "ko"}, "ko", "en", "0.6.0"};
  // The two submenu headings have an empty id, hence the double space in "1  Speak In".
  const std::vector<std::string> expected{
      "1 open Open Parlwise Brisel…",
      "1 dictate Start / Stop Dictation",
      "1 paste-last Paste Last Dictation",
      "1 scratchpad Open Scratchpad",
      "1 ---",
      "1  Speak In",
      "2 lang: All My Languages",
      "2 lang:en English",
      "2 lang:ko 한국어 [checked]",
      "1  Translate To (hold + Shift)",
      "2 tr:en English [checked]",
      "2 tr:ko 한국어",
      "2 tr:ja 日本語",
      "2 tr:zh 中文",
      "2 tr:es Español",
      "2 tr:fr Français",
      "2 tr:de Deutsch",
      "2 tr:pt Português",
      "1 ---",
      "1 update Restart to Update (0.6.0)",
      "1 quit Quit Parlwise Brisel",
  };
  EXPECT_EQ(lines(build_tray_menu_model(inputs).items), expected);
}

TEST_F(TrayMenuTest, NoHintsAllLanguagesCheckedAndNoUpdateItem) {
  const auto menu = build_tray_menu_model({{}, std::nullopt, "en", std::nullopt});
  const auto& speak_in = menu.items[5].children;
  ASSERT_EQ(speak_in.size(), 1u);
  EXPECT_TRUE(speak_in[0].checked);
  EXPECT_EQ(find_tray_item(menu, "update"), nullptr);
  // With no update item, quit moves up from index 9 to 8, right after the separator at 7.
  EXPECT_EQ(menu.items[7].kind, TrayMenuItem::Kind::separator);
  EXPECT_EQ(menu.items[8].id, "quit");
}

TEST_F(TrayMenuTest, ATranslationTargetOutsideTheEightIsAppendedAndChecked) {
  // "it" has a native name to show, while "sv" falls back to its code in capitals.
  for (const auto& [code, label] : {std::pair{"it", "Italiano"}, std::pair{"sv", "SV"}}) {
    const auto menu = build_tray_menu_model({{"en"}, std::nullopt, code, std::nullopt});
    const auto& list = menu.items[6].children;
    // Eight standing targets plus the appended one, which therefore sits at index 8.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[8].id, std::string("tr:") + code);
    EXPECT_EQ(list[8].label, label);
    int checked = 0;
    for (const auto& item : list) checked += item.checked ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(list[8].checked);
  }
}

TEST_F(TrayMenuTest, LabelsFollowTheUiLanguageButLanguageNamesStayNative) {
  state::set_current_ui_language("de");
  const auto menu = build_tray_menu_model({{"en", "ko"}, std::nullopt, "en", std::nullopt});
  EXPECT_EQ(menu.items[5].label, state::t("tray.speakIn"));
  // Without this, the check above would also pass if the German lookup gave back the English text.
  EXPECT_NE(menu.items[5].label, "Speak In");
  EXPECT_EQ(menu.items[5].children[0].label, state::t("tray.allLanguages"));
  EXPECT_EQ(menu.items[5].children[2].label, "한국어");
}

}  // namespace
}  // namespace brisel::shell
