// The real program with a keyring that prompts, under Xvfb: a stand-in Secret Service on the
// desktop's session bus whose "create a keyring" prompt never completes (a keyring without a
// default collection, and a user who leaves the dialog open), and whose locked collection holds
// the stored token until the test answers the unlock prompt.
#include "desktop/bare_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <signal.h>

#include <fstream>

#include "build_paths.hpp"
#include "support/files.hpp"
#include "support_code/devservice_process.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* main_title = "Parlwise Brisel";

class KeyringPrompts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BareDesktop::available() || !program_exists("curl")) {
      GTEST_SKIP() << "Xvfb, dbus-daemon and curl are needed";
    }
    desktop_ = std::make_unique<BareDesktop>();
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "--- program log ---\n" << program_->log.text();
  }

  // A script for the main page, run once it and the panels' pages listen.
  std::string page_script(const std::string& body) {
    const auto path = scripts_.path() / ("script" + std::to_string(++scripts_made_) + ".js");
    std::ofstream(path) << "(async () => {\n"
                           "  const handler = window.webkit.messageHandlers.brisel;\n"
                           "  const call = async (cmd, args) => JSON.parse(String(\n"
                           "      await handler.postMessage(JSON.stringify({ cmd, args }))));\n"
                           "  const report = (text) => call(\"test_report\", { text });\n"
                        << body << "\n})();\n";
    return "BRISEL_TEST_PAGE_SCRIPT=" + path.string();
  }

  bool requested(const DevService& service, const std::string& route) {
    for (const auto& request : service.requests()) {
      if (request.value("route", std::string()) == route) return true;
    }
    return false;
  }

  std::unique_ptr<BareDesktop> desktop_;
  std::unique_ptr<RunningProgram> program_;
  TempDir scripts_;
  int scripts_made_ = 0;
};

// Signing in on a desktop whose keyring has no default collection: the keyring asks for a
// password for a new one, and the user presses Ctrl+C instead of answering. The program ends at
// once, as a Ctrl+C ends it, without the sign-in, and lets go of its guard: the next start runs.
TEST_F(KeyringPrompts, QuitWhileTheSignInWaitsForTheKeyringEndsAtOnce) {
  DevService service{{"--port", "47801"}};
  StandInSecretService keyring(desktop_->bus_address(), "");
  desktop_->install_clicking_browser(scripts_.path() / "page.html");
  program_ = desktop_->launch({page_script("  await call(\"sign_in\", {});")});
  ASSERT_TRUE(program_->started()) << "the program did not start";
  ASSERT_TRUE(keyring.wait_for_prompts(1, 60s)) << "the sign-in did not ask the keyring";
  ASSERT_TRUE(requested(service, "token"));

  const auto asked = std::chrono::steady_clock::now();
  program_->process.signal(SIGINT);
  EXPECT_EQ(program_->process.wait_for_exit(desktop_patience), 130)
      << "the program did not end while the keyring prompt was open";
  std::cerr << "ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - asked)
                   .count()
            << " ms after SIGINT\n";
  EXPECT_FALSE(std::filesystem::exists(desktop_->data_folder() / "secrets.json"))
      << "the sign-in was saved";
  EXPECT_FALSE(std::filesystem::exists(desktop_->single_instance_socket()));

  program_ = desktop_->launch();
  ASSERT_TRUE(program_->started()) << "the next start did not run";
  EXPECT_TRUE(eventually([] { return BareDesktop::shown(main_title) >= 1; }))
      << "signed out, the next start shows the main window";
  program_->process.signal(SIGTERM);
  EXPECT_EQ(program_->process.wait_for_exit(desktop_patience), 143);
}

// A stored sign-in whose keyring is locked: the program starts signed in as secrets.json says
// while the keyring asks to be unlocked, its tray, pages and guard answer meanwhile, and the
// account refresh runs with the stored token once the user has unlocked the keyring.
TEST_F(KeyringPrompts, ALockedKeyringAtStartAsksWithoutHoldingUpTheProgram) {
  DevService service{{"--port", "47801"}};
  StandInSecretService keyring(desktop_->bus_address(), service.issue_token());
  std::ofstream(desktop_->data_folder() / "secrets.json")
      << R"({"accessToken": null, "user": {"userId": "dev-user", "credit": 12.0}})";
  TrayWatcher watcher;
  program_ = desktop_->launch(
      {page_script("  const snapshot = (await call(\"get_snapshot\", {})).value;\n"
                   "  await report(\"signed in \" + snapshot.account.signedIn);")});
  ASSERT_TRUE(keyring.wait_for_prompts(1, 60s)) << "the keyring was not asked";

  const auto item = watcher.next_item();
  ASSERT_TRUE(item) << "start-up stopped at the keyring's prompt";
  ASSERT_TRUE(program_->started());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(BareDesktop::shown(main_title), 0) << "signed in and granted, no window is shown";
  EXPECT_EQ(desktop_->launch_again(), 0);
  EXPECT_TRUE(eventually([] { return BareDesktop::shown(main_title) == 1; }))
      << "a second launch did not bring the main window forward";
  EXPECT_TRUE(program_->wait_for("test report main: signed in true"));
  EXPECT_FALSE(requested(service, "me")) << "the account was fetched without the token";

  keyring.complete_unlock_prompts();
  EXPECT_TRUE(eventually([&] { return requested(service, "me"); }))
      << "the account refresh did not run once the token was read";
  for (const auto& request : service.requests()) {
    if (request.value("route", std::string()) == "me") {
      EXPECT_NE(request.value("authorization", std::string()).find("Bearer "), std::string::npos);
    }
  }
  ASSERT_TRUE(TrayWatcher::click(*item, "Quit Parlwise Brisel"));
  EXPECT_EQ(program_->process.wait_for_exit(desktop_patience), 0);
}

// Quitting while the locked keyring still asks at start: the program ends at once and cleanly
// (the tasks that wait for the stored token, such as the account refresh, are let go in order),
// and keeps the stored sign-in for the next start.
TEST_F(KeyringPrompts, QuitWhileTheLockedKeyringAsksAtStartEndsAtOnce) {
  DevService service{{"--port", "47801"}};
  StandInSecretService keyring(desktop_->bus_address(), service.issue_token());
  const auto secrets = desktop_->data_folder() / "secrets.json";
  const std::string stored = R"({"accessToken": null, "user": {"userId": "dev-user"}})";
  std::ofstream(secrets) << stored;
  program_ = desktop_->launch();
  ASSERT_TRUE(keyring.wait_for_prompts(1, 60s)) << "the keyring was not asked";
  ASSERT_TRUE(program_->started());
  const auto mark = program_->log.size();
  program_->process.signal(SIGTERM);
  EXPECT_EQ(program_->process.wait_for_exit(desktop_patience), 128 + SIGTERM)
      << "the program did not end cleanly while the keyring asked";
  EXPECT_TRUE(program_->log.wait_for_end(desktop_patience)) << "the program's output went on";
  expect_no_sanitizer_report(program_->log, mark);
  EXPECT_EQ(support::read_file(secrets).value_or(""), stored) << "the stored sign-in changed";
}

// A sign-in answered while the locked keyring still asks at start: its save waits for the
// stored token's read, so it reaches the keyring only once the user has unlocked it (the new
// token is not overwritten by the old one read later); quitting while that save asks the keyring
// ends at once and leaves secrets.json as it was.
TEST_F(KeyringPrompts, ASignInDuringTheStartReadIsSavedAfterIt) {
  DevService service{{"--port", "47801"}};
  StandInSecretService keyring(desktop_->bus_address(), service.issue_token());
  const auto secrets = desktop_->data_folder() / "secrets.json";
  const std::string stored = R"({"accessToken": null, "user": {"userId": "dev-user"}})";
  std::ofstream(secrets) << stored;
  desktop_->install_clicking_browser(scripts_.path() / "page.html");
  program_ = desktop_->launch({page_script("  await call(\"sign_in\", {});")});
  ASSERT_TRUE(keyring.wait_for_prompts(1, 60s)) << "the keyring was not asked";
  ASSERT_TRUE(program_->started());
  ASSERT_TRUE(eventually([&] { return requested(service, "token"); }));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(keyring.wait_for_prompts(2, 1ms)) << "the save did not wait for the read";

  keyring.complete_unlock_prompts();
  EXPECT_TRUE(keyring.wait_for_prompts(2, 30s)) << "the sign-in was not saved after the read";
  const auto mark = program_->log.size();
  program_->process.signal(SIGTERM);
  EXPECT_EQ(program_->process.wait_for_exit(desktop_patience), 128 + SIGTERM);
  EXPECT_TRUE(program_->log.wait_for_end(desktop_patience)) << "the program's output went on";
  expect_no_sanitizer_report(program_->log, mark);
  EXPECT_EQ(support::read_file(secrets).value_or(""), stored);
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
