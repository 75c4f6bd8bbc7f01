/*
 * Checks that rebuilding replaces the menu of an existing tray icon, leaves nothing behind without
 * an icon, and goes through the main loop when called from another thread.
 */
#include "commands/tray_menu.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_shell.hpp"
#include "state/i18n.hpp"

namespace brisel::commands {
namespace {

TEST(RebuildTrayMenu, ReplacesTheWholeMenuOnceTheIconExists) {
  state::set_current_ui_language("en");
  test::FakeShell shell;
  rebuild_tray_menu(shell, {{"en"}, std::nullopt, "en", std::nullopt});
  EXPECT_FALSE(shell.tray_menu.has_value()) << "no icon yet: the menu is discarded";

  // The first menu has no languages, so the checked "ko" below can only come from the rebuild.
  ASSERT_TRUE(shell.create_tray(shell::build_tray_menu_model({{}, std::nullopt, "en", {}})));
  rebuild_tray_menu(shell, {{"en", "ko"}, "ko", "de", "0.6.0"});
  const auto& menu = *shell.tray_menu;
  EXPECT_TRUE(shell::find_tray_item(menu, "lang:ko")->checked);
  EXPECT_TRUE(shell::find_tray_item(menu, "tr:de")->checked);
  EXPECT_NE(shell::find_tray_item(menu, "update"), nullptr);
}

TEST(RebuildTrayMenu, FromAnotherThreadItWaitsForTheMainThread) {
  test::FakeShell shell;
  shell.main_thread = false;
  ASSERT_TRUE(shell.create_tray({}));
  // The rebuild blocks until its closure has run, so it needs its own thread while this one plays
  // the main loop.
  std::thread worker([&] { rebuild_tray_menu(shell, {{}, std::nullopt, "en", std::nullopt}); });
  // Play the main loop until the worker's closure has run.
  while (shell.run_posted() == 0) std::this_thread::yield();
  worker.join();
  EXPECT_NE(shell::find_tray_item(*shell.tray_menu, "quit"), nullptr);
}

}  // namespace
}  // namespace brisel::commands
