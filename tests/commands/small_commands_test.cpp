/*
 * Calls the short commands, from links, permissions and the clipboard to dictation, the overlay
 * preview, the account and updates, and checks each answer together with its effect on the fakes.
 * Most tests go through the fixture's call and read the answer as JSON; the clipboard test invokes
 * the registry itself, to hold back the task it starts. Updates pass through one pending slot: a
 * check fills it, an installation empties it, and a failure is then kept for the snapshot. Error
 * texts depend on the UI language at the moment of the call, which is state shared between the
 * tests.
 */
#include "commands/small_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "commands/command_fixture.hpp"
#include "state/pending_update.hpp"
#include "support_code/locale_tables.hpp"

namespace brisel::commands {
namespace {

using namespace std::chrono_literals;
using support::Json;

class SmallCommands : public test::CommandFixture {};

TEST(OpenableLink, OnlyOneLineWebLinks) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://parlwise.example/pricing", true},
      {"http://localhost:8080/desktop", true},
      {"http://", true},
      {"HTTPS://parlwise.example", false},
      {"mailto:a@b.c", false},
      {"file:///etc/passwd", false},
      {"x-apple.systempreferences:com.apple.preference.keyboard", false},
      {"javascript:alert(1)", false},
      {"", false},
      {" https://a", false},
      {"https://a\r\nX-Injected: 1", false},
      {"https://a\nb", false},
      {std::string("https://a") + '\0' + "b", false},
      {"https://" + std::string(10'000'000, 'a'), false},
  };
  // The message shows the first 60 characters only, because one of the links is ten million
  // characters long.
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.accepted) << c.url.substr(0, 60);
}

TEST_F(SmallCommands, OpenExternalOpensAcceptedLinksAndNamesTheRefusal) {
  EXPECT_EQ(parsed(call("open_external", {{"url", "https://parlwise.example/de/pricing"}})),
            nullptr);
  const auto refused = call("open_external", {{"url", "file:///etc/passwd"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Unsupported link");
  // The refused link is missing from the list, so it was turned away before the shell was asked to
  // open it.
  EXPECT_EQ(shell.opened_urls, (std::vector<std::string>{"https://parlwise.example/de/pricing"}));
}

TEST_F(SmallCommands, PermissionsAreOnlyAcknowledged) {
  for (const char* kind : {"microphone", "accessibility", "inputMonitoring"}) {
    EXPECT_EQ(parsed(call("request_permission", {{"kind", kind}})), nullptr) << kind;
  }
  // The names are matched exactly: another case or an underscore makes them unknown. The answer
  // repeats the name as it was sent, even when it is empty.
  for (const char* kind : {"Microphone", "input_monitoring", "", "camera"}) {
    const auto answer = call("request_permission", {{"kind", kind}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), std::string("Unknown permission: ") + kind);
  }
  EXPECT_TRUE(shell.opened_urls.empty()) << "no settings pane is opened";
}

TEST_F(SmallCommands, CopyTextPutsTheTextOnTheClipboardOrSaysWhyNot) {
  EXPECT_EQ(parsed(call("copy_text", {{"text", "héllo"}})), nullptr);
  EXPECT_EQ(clipboard.text, "héllo");
  // Makes the fake clipboard refuse to open, as when another program is using it.
  clipboard.fail_open = true;
  state::set_current_ui_language("ja");
  const auto answer = call("copy_text", {{"text", "x"}});
  // Put back before the assertions, since a failing ASSERT leaves the test at once and would pass
  // Japanese on to the next one.
  state::set_current_ui_language("en");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), test::table_text("ja", "error.clipboardUnavailable"))
      << "said in the UI language";
}

// A paste holds the clipboard's turn until it has put the user's copy back, which takes seconds
// with a large image: a page's copy meanwhile waits for it off the main thread, which makes the
// call, and is answered once the paste is done.
TEST_F(SmallCommands, CopyTextWaitsForAPasteOffTheMainThread) {
  // The first promise reports that the paste has its turn, the second lets it finish. Both are
  // declared before the thread, which joins when it is destroyed, so they outlive it.
  std::promise<void> held;
  std::promise<void> pasted;
  std::jthread paste([&] {
    // The turn is held until the lambda ends, that is until the second promise is set.
    const auto turn = clipboard.take_turn();
    held.set_value();
    pasted.get_future().wait();
  });
  // Without this wait the copy could get its turn first, and the test would pass without having
  // tested anything.
  held.get_future().wait();
  std::optional<shell::CommandResult> answer;
  shell::Responder responder([&](const shell::CommandResult& result) { answer = result; });
  std::vector<runtime::Task<void>> tasks;
  // Made on a thread of its own, so that a call that blocks shows up as a timeout below and does
  // not hang the test.
  auto calling = std::async(std::launch::async, [&] {
    shell::CommandCall call{"copy_text", {{"text", "copied"}}, {}};
    call.origin.window_label = "main";
    // Tasks are collected and not run, so what the call does itself can be told apart from what it
    // leaves for later.
    return registry.invoke(std::move(call), responder, [&tasks](runtime::Task<void> task) {
      tasks.push_back(std::move(task));
    });
  });
  // The result is only stored here. The paste has to be released before anything can end the test,
  // because its thread is joined on the way out and would otherwise wait for ever.
  const bool returned = calling.wait_for(10s) == std::future_status::ready;
  pasted.set_value();
  EXPECT_TRUE(returned) << "the call waited for the paste";
  EXPECT_TRUE(calling.get());
  // The call has returned and the paste may be over, but the collected task has not run yet, so
  // there can be no answer.
  EXPECT_FALSE(answer) << "answered before the copy";
  // The copy takes its turn here, after the paste was let go, and only then answers through the
  // responder.
  for (auto& task : tasks) test::run_task(std::move(task));
  ASSERT_TRUE(answer);
  EXPECT_EQ(parsed(*answer), nullptr);
  EXPECT_EQ(clipboard.text, "copied");
}

TEST_F(SmallCommands, DictationCommandsOnlyEnqueue) {
  EXPECT_EQ(parsed(call("toggle_dictation")), nullptr);
  EXPECT_EQ(parsed(call("cancel_dictation")), nullptr);
  // The fixture's channel has no controller behind it, so the messages stay in the queue and can
  // be read here. They come out in the order of the calls.
  auto& receiver = channel.second;
  EXPECT_TRUE(std::holds_alternative<controller::Toggle>(*receiver.try_receive()));
  EXPECT_TRUE(std::holds_alternative<controller::Cancel>(*receiver.try_receive()));
  { auto closed = std::move(channel.second); }
  // The page gets the same null answer when nobody is listening any more, so a stopped controller
  // is not an error for it.
  EXPECT_EQ(parsed(call("toggle_dictation")), nullptr) << "a closed channel is ignored";
}

TEST_F(SmallCommands, OverlayPreviewShowsSampleTextUnlessADictationRuns) {
  EXPECT_EQ(parsed(call("get_ui_language")), "en");
  EXPECT_EQ(
      parsed(call("get_overlay_settings")),
      Json::parse(R"({"showLiveText":true,"textSize":13,"maxLines":3,"position":"bottomCenter"})"));
  ASSERT_EQ(parsed(call("preview_overlay")), nullptr);
  // The next lines read the first two events, so the test must stop here if there are fewer.
  ASSERT_GE(shell.events.size(), 2u);
  EXPECT_EQ(shell.events[0].name, "brisel://state");
  EXPECT_EQ(Json::parse(shell.events[0].payload)["keyLabel"], "fn");
  EXPECT_EQ(Json::parse(shell.events[1].payload)["finalText"],
            "This is how your words appear while you speak. ");
  // The window is shown by work posted to the main thread. Nothing is visible until the queue is
  // run.
  shell.run_posted();
  EXPECT_TRUE(shell.windows["overlay"].visible);
  // The stored phase decides whether a preview may start, as the end of the test shows. A preview
  // that stored one would look like a running dictation.
  EXPECT_EQ(parsed(call("get_snapshot"))["phase"], "idle") << "the preview stores no phase";
  // The fake scheduler's time moves on by hand. The timer that is now due posts the hiding to the
  // main thread, so the queue has to be run once more.
  scheduler.advance(std::chrono::milliseconds(3500));
  shell.run_posted();
  EXPECT_FALSE(shell.windows["overlay"].visible);

  // With a dictation running, the command still answers null but sends nothing, so the live text
  // is not overwritten with the sample.
  app->phase.replace(state::OverlayPhase::listening);
  shell.events.clear();
  ASSERT_EQ(parsed(call("preview_overlay")), nullptr);
  EXPECT_TRUE(shell.events.empty());
}

TEST_F(SmallCommands, ListInputDevicesWithoutAnAudioSystemIsEmpty) {
  // Having no audio system gives an empty list and not an error, so the page can show its choices
  // either way.
  EXPECT_EQ(parsed(call("list_input_devices")), Json::array());
}

class AccountCommands : public test::CommandFixture {};

TEST_F(AccountCommands, SignOutClearsTheAccountAndTellsThePages) {
  // A token without a user is enough to have something to clear. The answer is already the
  // snapshot after signing out.
  app->auth.replace({.access_token = std::string("t"), .user = std::nullopt});
  const auto snapshot = parsed(call("sign_out"));
  EXPECT_EQ(snapshot["account"]["signedIn"], false);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"brisel://account"}));
}

TEST_F(AccountCommands, AsynchronousCommandsAnswerTheSnapshotOrTheError) {
  EXPECT_EQ(parsed(call("refresh_account"))["account"]["signedIn"], false)
      << "signed out: nothing to refresh";
  // Without an update feed the answer says so, in the UI language of the moment.
  const auto no_feed = call("check_for_updates");
  ASSERT_FALSE(no_feed.has_value());
  EXPECT_EQ(no_feed.error(), "This build does not check for updates.");
  state::set_current_ui_language("de");
  EXPECT_EQ(call("check_for_updates").error(), "Dieser Build sucht nicht nach Updates.");
  state::set_current_ui_language("en");
  const auto no_sign_in = call("sign_in");
  ASSERT_FALSE(no_sign_in.has_value());
  EXPECT_TRUE(no_sign_in.error().starts_with("Could not start sign-in")) << no_sign_in.error();

  // Replaces the download with one that fills the pending slot at once. The coroutine uses the
  // captures of the lambda it was made from, so the hook must stay stored until its task has
  // ended; it is replaced below only after the call has answered.
  context->hooks.download_update = [this]() -> runtime::Task<std::expected<void, std::string>> {
    app->pending_update.replace(state::PendingUpdate{"0.9.0", "notes", "bytes"});
    co_return std::expected<void, std::string>{};
  };
  // The snapshot gives the version and the notes but not the package's bytes.
  EXPECT_EQ(parsed(call("check_for_updates"))["update"],
            Json::parse(R"({"version":"0.9.0","notes":"notes"})"));
  // A failing feed is answered with its own text, unchanged. The update found before is still in
  // the slot and does not hide the error.
  context->hooks.download_update = []() -> runtime::Task<std::expected<void, std::string>> {
    co_return std::unexpected(std::string("feed unreachable"));
  };
  EXPECT_EQ(call("check_for_updates"), shell::CommandResult(std::unexpected("feed unreachable")));
}

TEST_F(AccountCommands, InstallUpdateRefusesWhileBusyOrWithNothingPending) {
  const auto nothing = call("install_update");
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error(), "No update is ready yet.");

  app->pending_update.replace(state::PendingUpdate{"0.9.0", std::nullopt, "package"});
  // A notice on the overlay already counts as busy, not just listening. The slot must stay full,
  // so that the user can try again once the overlay is idle.
  app->phase.replace(state::OverlayPhase::notice);
  EXPECT_EQ(call("install_update"),
            shell::CommandResult(std::unexpected("Finish the current dictation first.")));
  EXPECT_TRUE(app->pending_update.copy().has_value()) << "the update stays pending";

  // Installed, but the exec fails: the program runs on, says so in the log and answers the
  // failure (a restart that works never answers).
  app->phase.replace(state::OverlayPhase::idle);
  // The cause and the detail go different ways: the cause is worded for the page, here ENOENT as a
  // missing file or folder, while the detail with the path appears only in the log.
  shell.restart_failure = {.fault = state::InstallFault::not_restarted,
                           .cause = support::IoError{ENOENT},
                           .detail = "cannot start /opt/brisel: No such file or directory"};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("install_update"),
            shell::CommandResult(std::unexpected(
                "The update is installed, but the restart failed: The file or its folder does "
                "not exist.")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[brisel] restart into the installed update failed: cannot start /opt/brisel: No "
            "such file or directory\n");
  // One entry after three calls: the two that were refused installed nothing.
  EXPECT_EQ(shell.installed_packages, (std::vector<std::string>{"package"}));
  EXPECT_TRUE(shell.restarted);
  // The slot is emptied although the restart failed. The package is installed by then, and
  // pressing again must not install it a second time.
  EXPECT_FALSE(app->pending_update.copy().has_value());
}

// A failed installation or restart is answered in the UI language of the moment: the system's
// reason in the tables' words where they have them, else as the system says it, isolated so that
// it keeps its direction in a right-to-left sentence. The log stays in English.
TEST_F(AccountCommands, InstallUpdateFailuresAreAnsweredInTheUiLanguage) {
  // A failure at one of the two stages, with the sentence expected on the page and the text
  // expected in the log, which is empty where nothing is logged.
  struct Case {
    std::string language;
    state::InstallFault fault;  // where it fails
    int cause;
    std::string answer;
    std::string log;  // besides the answer
  };
  const std::string detail = "cannot do it: the system's words";
  // ENOENT and EACCES have sentences of their own in the tables. ENOEXEC and ENODATA have none, so
  // the system's English text is put between isolate marks. Only a failed restart is logged.
  const Case cases[] = {
      {"de", state::InstallFault::not_restarted, ENOENT,
       "Das Update ist installiert, aber der Neustart ist fehlgeschlagen: Die Datei oder ihr "
       "Ordner existiert nicht.",
       "[brisel] restart into the installed update failed: " + detail + "\n"},
      {"ar", state::InstallFault::not_installed, EACCES, "تعذّر تثبيت التحديث: تم رفض الإذن.", ""},
      {"he", state::InstallFault::not_restarted, ENOEXEC,
       "העדכון הותקן, אך ההפעלה מחדש נכשלה: \u2068Exec format error.\u2069",
       "[brisel] restart into the installed update failed: " + detail + "\n"},
      {"ja", state::InstallFault::not_installed, ENODATA,
       "アップデートをインストールできませんでした：\u2068No data available.\u2069", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const state::InstallError failure{
        .fault = c.fault, .cause = support::IoError{c.cause}, .detail = detail};
    // An installation failure left from the case before would keep the next one from reaching its
    // restart. The restart failure needs no such reset, since a failed installation never gets
    // that far.
    shell.install_failure.reset();
    if (c.fault == state::InstallFault::not_installed) {
      shell.install_failure = failure;
    } else {
      shell.restart_failure = failure;
    }
    // Each attempt empties the slot, so each case needs a new update, or it would only be told
    // that none is ready.
    app->pending_update.replace(state::PendingUpdate{"0.9.0", std::nullopt, "package"});
    state::set_current_ui_language(c.language);
    ::testing::internal::CaptureStderr();
    const auto answer = call("install_update");
    // Read before the fatal assertion, so the capture has ended whichever way the test goes on.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.answer);
  }
}

// The failed update is gone from its slot, so the snapshot that the main window polls next has
// no update to offer: it carries the failure instead, worded in the UI language of each snapshot
// and numbered afresh for each failure, so that the banner goes on telling it.
TEST_F(AccountCommands, AFailedInstallationStaysInTheSnapshotInTheLanguageOfTheMoment) {
  EXPECT_EQ(parsed(call("get_snapshot"))["updateFailure"], nullptr);
  shell.install_failure = state::InstallError{.fault = state::InstallFault::not_installed,
                                              .cause = support::IoError{EACCES},
                                              .detail = "cannot replace /opt/brisel"};
  app->pending_update.replace(state::PendingUpdate{"0.9.0", std::nullopt, "package"});
  ASSERT_FALSE(call("install_update").has_value());
  auto snapshot = parsed(call("get_snapshot"));
  // The two fields go together: the update is no longer on offer, and the failure is what the page
  // can still show about it.
  EXPECT_EQ(snapshot["update"], nullptr);
  EXPECT_EQ(
      snapshot["updateFailure"],
      Json::parse(R"({"number":1,"text":"Couldn't install the update: Permission denied."})"));
  state::set_current_ui_language("de");
  // Still number 1, because the number belongs to the failure and not to the reading. A page can
  // tell by it that only the wording changed.
  EXPECT_EQ(parsed(call("get_snapshot"))["updateFailure"],
            Json::parse(R"({"number":1,"text":"Das Update konnte nicht installiert werden: )"
                        R"(Zugriff verweigert."})"));
  // Pressed again, nothing is pending any more: a second failure, told in its own words.
  ASSERT_FALSE(call("install_update").has_value());
  // A refusal because nothing is pending counts as a failure too. It replaces the first one and
  // gets the next number, so a page can tell it from the old failure.
  EXPECT_EQ(parsed(call("get_snapshot"))["updateFailure"],
            Json::parse(R"({"number":2,"text":"Es ist noch kein Update bereit."})"));
}

}  // namespace
}  // namespace brisel::commands
