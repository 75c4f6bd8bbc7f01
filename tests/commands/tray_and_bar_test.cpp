/*
 * Sends menu ids to the tray handler and calls to the bar's commands, then checks what they leave
 * behind: the settings in memory, settings.json, the shell's events and windows, and the messages
 * on the controller's channel. The tables run their rows through one fixture, so a row first sets
 * back what an earlier row could have changed and its own checks would read. The snapping rule is
 * tested alone, with numbers at the edges of the thirds, and again through a whole drag.
 */
#include <gtest/gtest.h>

#include "commands/bar_commands.hpp"
#include "commands/command_fixture.hpp"
#include "commands/tray_handler.hpp"
#include "state/settings_store.hpp"

namespace brisel::commands {
namespace {

using state::BarPosition;
using support::Json;

class TrayHandler : public test::CommandFixture {};

TEST_F(TrayHandler, LanguageItemsChangeTheSettings) {
  struct Case {
    const char* id;
    std::optional<std::string> active;
    std::string translate_to;
    bool saved;
  };
  // Rows start from "ko" with "en" as the translation target. An empty or unlisted language ends
  // at none instead of keeping "ko", and an empty or malformed target ends at "en"; these rows are
  // saved all the same. An id without a colon is no language item: "lang" must not be taken for
  // "lang:", which would clear the choice.
  const Case cases[] = {
      {"lang:ko", "ko", "en", true},         {"lang:", std::nullopt, "en", true},
      {"lang:fr", std::nullopt, "en", true},  // not one of the user's languages
      {"tr:sv", "ko", "sv", true},           {"tr:", "ko", "en", true},
      {"tr:../x", "ko", "en", true},         {"settings", "ko", "en", false},
      {"lang", "ko", "en", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    state::Settings start = state::default_settings();
    start.activeLanguage = "ko";
    make_state(start);
    shell.events.clear();
    on_tray_menu_event(*context, c.id);
    const auto now = state::read_settings(*app);
    EXPECT_EQ(now.activeLanguage, c.active);
    EXPECT_EQ(now.translateTo, c.translate_to);
    EXPECT_EQ(file_text("settings.json").has_value(), c.saved);
    const auto names = event_names();
    // One save gives exactly one account event; a second one would mean the settings were written
    // or announced twice.
    EXPECT_EQ(std::ranges::count(names, "brisel://account"), c.saved ? 1 : 0);
    if (c.saved) {
      EXPECT_TRUE(shell::find_tray_item(*shell.tray_menu, "quit"));
    }
    // Without this the file saved for "tr:../x" would still be there for "settings", whose row
    // expects none.
    std::filesystem::remove(dir.path() / "settings.json");
  }
}

TEST_F(TrayHandler, UpdateFailureIsLoggedAndBringsTheMainWindow) {
  on_tray_menu_event(*context, "update");
  // Plays the closures queued for the main loop, so that the window's state is read after them.
  shell.run_posted();
  EXPECT_TRUE(shell.windows["main"].visible);
  EXPECT_FALSE(shell.restarted);
}

TEST_F(TrayHandler, PasteLastHandsTheNewestGoodTextOver) {
  std::vector<std::pair<std::string, bool>> pasted;
  // The hook takes the place of the real paste and keeps both arguments, so the test sees the text
  // exactly as handed over.
  context->hooks.paste_last = [&](std::string text, bool restore) {
    pasted.emplace_back(std::move(text), restore);
  };
  on_tray_menu_event(*context, "paste-last");
  EXPECT_TRUE(pasted.empty()) << "nothing to paste";
  // Entries stand newest first. "1" is blank and "2" is marked by its last flag, so both are
  // passed over and "3" is chosen. Its spaces stay: blankness is judged on the text, but the text
  // itself is not trimmed.
  app->history.with([](state::HistoryStore& store) {
    store.entries.push_back(test::history_entry("1", "  ", 3));
    store.entries.push_back(test::history_entry("2", "failed", 2, false, true));
    store.entries.push_back(test::history_entry("3", " good ", 1));
  });
  on_tray_menu_event(*context, "paste-last");
  EXPECT_EQ(pasted, (std::vector<std::pair<std::string, bool>>{{" good ", true}}));
}

TEST_F(TrayHandler, DictateAndQuit) {
  on_tray_menu_event(*context, "dictate");
  // The message is sent before the handler returns, so try_receive finds it without waiting.
  EXPECT_TRUE(std::holds_alternative<controller::Toggle>(*channel.second.try_receive()));
  on_tray_menu_event(*context, "quit");
  EXPECT_EQ(shell.exit_code, 0);
}

TEST(SnappedBarPosition, ThirdsOfTheWorkArea) {
  // Starts at x = 100 and is 900 wide, so the thirds meet at 400 and 700. What counts is the bar's
  // centre: 350 + 100 / 2 = 400 is still center and 349 gives 399, left; 650 gives 700, center,
  // and 651 gives 701, right. Both edges belong to the middle third.
  const platform::PhysicalRect area{{100, 0}, {900, 1000}};
  struct Case {
    std::int32_t x;
    std::uint32_t width;
    BarPosition expected;
  };
  const Case cases[] = {
      {350, 100, BarPosition::center},  // centre at exactly one third
      {349, 100, BarPosition::left},   {650, 100, BarPosition::center},  // exactly two thirds
      {651, 100, BarPosition::right},  {-5000, 100, BarPosition::left},
      {651, 101, BarPosition::right},  // half the width by integer division
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snapped_bar_position(c.x, c.width, area), c.expected) << c.x;
  }
  // With a width of zero taken as one, the centre at 5 lies beyond two thirds of it, hence right.
  EXPECT_EQ(snapped_bar_position(5, 0, {{0, 0}, {0, 0}}), BarPosition::right)
      << "an empty work area divides by one";
}

class BarCommands : public test::CommandFixture {};

// The remembered target is where the user was when the pointer came onto the bar. It counts only
// while that hover lasts: a press the tracking has not seen arrive (a quick click, the keyboard)
// must not send the focus to a window of an earlier hover, nor hand its application over. Nor
// may a press that comes while the hover's application is still being found hand over "none":
// the dictation then finds the application itself.
TEST_F(BarCommands, ClickReturnsToTheTargetOfTheCurrentHoverOnly) {
  const feedback::BarTarget scratchpad_hover{
      .app = std::nullopt, .pid = 7, .own_window = std::string("scratchpad")};
  const feedback::BarTarget editor_hover{
      .app = state::AppContext{"Editor", state::AppCategory::code}, .pid = 42, .own_window = {}};
  // This hover and the next differ in app_pending alone. Here the search is over and found no
  // name, so "none" is an answer and goes out in a BarToggle; there it is still running, so a
  // plain Toggle is sent.
  const feedback::BarTarget unnamed_hover{.app = std::nullopt, .pid = 42, .own_window = {}};
  const feedback::BarTarget detecting_hover{
      .app = std::nullopt, .pid = 42, .own_window = {}, .app_pending = true};
  struct Case {
    const char* name;
    std::optional<feedback::BarTarget> target;
    bool hovering;
    bool scratchpad_focused;
    bool handed;                            // a BarToggle, else a Toggle
    std::optional<std::string> handed_app;  // none: the dictation finds the application itself
  };
  const Case cases[] = {
      {"no hover yet", std::nullopt, false, false, false, std::nullopt},
      {"an earlier hover over the scratchpad", scratchpad_hover, false, false, false, std::nullopt},
      {"an earlier hover over the editor", editor_hover, false, false, false, std::nullopt},
      {"the hover over the scratchpad", scratchpad_hover, true, true, true, std::nullopt},
      {"the hover over the editor", editor_hover, true, false, true, "Editor"},
      {"the hover over an application that has no name", unnamed_hover, true, false, true,
       std::nullopt},
      {"the hover while its application is being found", detecting_hover, true, false, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    shell.windows["scratchpad"].focused = false;
    {
      // The inner block lets go of the bar's state before the call, because the click reads that
      // same state.
      auto state = bar->lock_bar_state();
      state->target = c.target;
      state->hovering = c.hovering;
    }
    ASSERT_EQ(parsed(call("briselbar_click", Json::object(), "briselbar")), nullptr) << c.name;
    const auto sent = channel.second.try_receive();
    ASSERT_TRUE(sent) << c.name;
    EXPECT_EQ(shell.windows["scratchpad"].focused, c.scratchpad_focused) << c.name;
    // The type of the message carries the rule: a BarToggle with an empty app still says "the
    // hover had no name", which a Toggle does not.
    const auto* handed = std::get_if<controller::BarToggle>(&*sent);
    if (c.handed) {
      ASSERT_TRUE(handed) << c.name << ": the hover's application, even none, is handed over";
      // Reduces the handed application to its name, so that one comparison covers both a name and
      // none.
      EXPECT_EQ(handed->app ? std::optional(handed->app->name) : std::nullopt, c.handed_app)
          << c.name;
    } else {
      EXPECT_TRUE(std::holds_alternative<controller::Toggle>(*sent)) << c.name;
    }
  }

  // The chips, the undo and the toasts give the focus back by the same rule.
  shell.windows["scratchpad"].focused = false;
  bar->lock_bar_state()->target = scratchpad_hover;
  // The scratchpad is still the remembered target, but the hover is over, so choosing a language
  // must not focus it.
  bar->lock_bar_state()->hovering = false;
  ASSERT_EQ(parsed(call("briselbar_language", {{"code", "ko"}}, "briselbar")), nullptr);
  EXPECT_FALSE(shell.windows["scratchpad"].focused);
}

TEST_F(BarCommands, LanguageNullMissingAndEmptyMeanAllLanguages) {
  for (const Json& args : {Json{{"code", nullptr}}, Json::object(), Json{{"code", ""}}}) {
    // Set anew for each form of the argument, so that the none read below can only come from this
    // call.
    ASSERT_TRUE(state::change_settings(*app, [](state::Settings& s) { s.activeLanguage = "ko"; }));
    ASSERT_EQ(parsed(call("briselbar_language", args, "briselbar")), nullptr) << args.dump();
    EXPECT_EQ(state::read_settings(*app).activeLanguage, std::nullopt) << args.dump();
  }
  // A real code must still select its language, or a command that always cleared the choice would
  // pass.
  ASSERT_EQ(parsed(call("briselbar_language", {{"code", "ko"}}, "briselbar")), nullptr);
  EXPECT_EQ(state::read_settings(*app).activeLanguage, "ko");
}

TEST_F(BarCommands, DragEndSnapsOnlyAfterAStart) {
  ASSERT_EQ(parsed(call("briselbar_drag", {{"active", false}})), nullptr);
  EXPECT_FALSE(file_text("settings.json")) << "an end without a start does nothing";

  ASSERT_EQ(parsed(call("briselbar_drag", {{"active", true}})), nullptr);
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(Json::parse(shell.events.back().payload)["dragging"], true);
  // The window is moved between start and end, since the snap goes by where the bar is when the
  // drag ends. Its centre is then 100 + 100 / 2 = 150, in the left third.
  shell.windows["briselbar"].position = {100, 1000};
  shell.windows["briselbar"].size = {100, 30};
  // Drops the events of the start, so the count below is that of the end alone.
  shell.events.clear();
  ASSERT_EQ(parsed(call("briselbar_drag", {{"active", false}})), nullptr);
  EXPECT_EQ(state::read_settings(*app).briselBar.position, BarPosition::left);
  EXPECT_EQ(std::ranges::count(event_names(), "brisel://account"), 1);
}

TEST_F(BarCommands, ToastAnswersActOnTheShownToastOnly) {
  bar->show_toast(feedback::ToastKind::language, "Sounds like French", "Add", {"fr"});
  const auto id = bar->lock_bar_state()->toast->id;
  // An answer can arrive for a toast that is no longer shown. It is not an error, the call still
  // returns null, but it must leave the present toast alone.
  ASSERT_EQ(parsed(call("briselbar_toast_action", {{"id", id + 1}, {"accept", true}})), nullptr);
  EXPECT_TRUE(bar->lock_bar_state()->toast.has_value()) << "another id leaves the toast";

  ASSERT_EQ(parsed(call("briselbar_toast_action", {{"id", id}, {"accept", true}})), nullptr);
  EXPECT_FALSE(bar->lock_bar_state()->toast.has_value());
  // The accepted language is added behind the hints already there, whose order is kept.
  EXPECT_EQ(state::read_settings(*app).languageHints, (std::vector<std::string>{"en", "ko", "fr"}));

  // Accepting stands for pressing the toast's own button, so it means "Add" for a language and
  // "Undo" for a learned word. The id is read again because this is another toast.
  bar->show_toast(feedback::ToastKind::learned, "Added", "Undo", {"Parlwise"});
  const auto learned = bar->lock_bar_state()->toast->id;
  ASSERT_EQ(parsed(call("briselbar_toast_action", {{"id", learned}, {"accept", true}})), nullptr);
  EXPECT_TRUE(state::read_settings(*app).dictionary.empty()) << "the learned word is undone";
}

}  // namespace
}  // namespace brisel::commands
