// The sign-in and update hooks as start-up sets them, reached through the commands against the
// development service: its update feed with a key pair of the test's own, and its sign-in page
// followed by a stand-in browser.
#include "commands/service_hooks.hpp"

#include <algorithm>

#include "auth/account_access.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "backend/http_client.hpp"
#include "commands/command_fixture.hpp"
#include "fakes/fake_credential_store.hpp"
#include "runtime/clock.hpp"
#include "state/i18n.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/minisign_signer.hpp"
#include "support_code/sign_in_browser.hpp"

namespace brisel::commands {
namespace {

using support::Json;
using test::base64;

// The program at version 1.0.0 with the service's feed and the test's key built in.
shell::AppManifest test_manifest(const test::DevService& service,
                                 const test::MinisignSigner& signer) {
  shell::AppManifest manifest;
  // The feeds below are measured against this version: 1.0.0 is not newer, 1.1.0 is.
  manifest.product.version = "1.0.0";
  manifest.updater.endpoints = {service.base_url() + "/download/latest.json"};
  // The public half of the key pair that signs the packages in feed(); with any other key the
  // signatures would not verify.
  manifest.updater.pubkey = signer.public_key_setting();
  return manifest;
}

class ServiceHooks : public test::CommandFixture {
 protected:
  ServiceHooks() {
    // The base constructor has already made a state with its default address. make_state reads
    // account_base_url while it builds the account, so the address has to be set before the second
    // call.
    account_base_url = service.base_url();
    make_state(state::default_settings());
    // Built after make_state, which replaces `app`; made earlier, it would work on the discarded
    // application state.
    updates = support::make_shared_ref<const update::UpdateAccess>(
                  make_update_access(shell, support::SharedRef(app), manifest, pool))
                  .shared();
    // make_state also makes a new context with empty hooks, so the hooks have to be set after it.
    set_service_hooks(context->hooks, shell, support::SharedRef(account),
                      support::SharedRef(updates), service.base_url());
  }

  // The JSON that the update feed serves, with one platform entry. The signature is made from both
  // the package and the version, so a feed for another version needs a new one. The values are
  // pasted in without escaping, so a version must not contain quotes or backslashes.
  std::string feed(const std::string& version, const std::string& package) const {
    return R"({"version":")" + version +
           R"(","notes":"Better","platforms":{"linux-x86_64":{"url":")" + service.base_url() +
           R"(/download/brisel.bin","signature":")" +
           base64(signer.sign_release(package, version)) + R"("}}})";
  }

  // The payloads of the update announcements in the order they were sent; other events are
  // skipped.
  std::vector<std::string> update_events() const {
    std::vector<std::string> payloads;
    for (const auto& event : shell.events) {
      if (event.name == "brisel://update") payloads.push_back(event.payload);
    }
    return payloads;
  }

  bool tray_offers_update() const {
    // Without a menu nothing is offered, and there is nothing to search.
    if (!shell.tray_menu) return false;
    const auto& items = shell.tray_menu->items;
    return std::any_of(items.begin(), items.end(),
                       [](const auto& item) { return item.id == "update"; });
  }

  // The order of these members matters: they are initialised as declared, and `manifest` reads the
  // service's address and the signer's public key. All of them are ready before the constructor's
  // body runs.
  test::DevService service;
  test::MinisignSigner signer;
  shell::AppManifest manifest = test_manifest(service, signer);
  std::shared_ptr<const update::UpdateAccess> updates;
};

TEST_F(ServiceHooks, CheckForUpdatesAnnouncesANewerSignedVersionThatInstallUpdateInstalls) {
  std::string package = "#!/bin/sh\necho new\n";
  package += std::string(50000, 'x');

  // Nothing newer on offer: the answer shows no update and nothing is announced.
  service.control_at("/__control/update",
                     {{"feed", feed("1.0.0", package)}, {"package", base64(package)}});
  // The entry is properly signed and its package is available, so its version alone keeps it from
  // being an offer.
  EXPECT_EQ(parsed(call("check_for_updates"))["update"], nullptr);
  EXPECT_TRUE(update_events().empty());
  EXPECT_FALSE(tray_offers_update());

  service.control_at("/__control/update",
                     {{"feed", feed("1.1.0", package)}, {"package", base64(package)}});
  const Json offered = Json::parse(R"({"version":"1.1.0","notes":"Better"})");
  EXPECT_EQ(parsed(call("check_for_updates"))["update"], offered);
  // The first check announced nothing, so a single event means that this check announced the
  // update exactly once.
  ASSERT_EQ(update_events().size(), 1u);
  EXPECT_EQ(Json::parse(update_events().front()), offered);
  EXPECT_TRUE(tray_offers_update());

  const auto executable = dir.path() / "install" / "parlwise-brisel";
  std::filesystem::create_directories(executable.parent_path());
  ASSERT_TRUE(support::write_file(executable, "old", support::FileMode::standard));
  // Tells the fake shell which file the installation replaces, so the test's own executable stays
  // untouched.
  shell.install_target = executable;
  // Installing ends in a restart, which the fake records but cannot carry out, so a rejection is
  // the expected answer here. The checks after it show that the file had been replaced by then and
  // that the pending update was cleared all the same.
  EXPECT_FALSE(call("install_update").has_value()) << "the fake shell cannot exec";
  EXPECT_EQ(support::read_file(executable).value(), package);
  EXPECT_TRUE(shell.restarted);
  EXPECT_FALSE(app->pending_update.copy().has_value());
}

// The failure is worded as the answer goes out, in the UI language of that moment.
TEST_F(ServiceHooks, UpdateFeedFailureRejectsWithTheUpdatersTextInTheUiLanguage) {
  // A null feed makes the service answer 404, the number that appears in both expected texts.
  service.control_at("/__control/update", {{"feed", nullptr}});
  EXPECT_EQ(call("check_for_updates"),
            shell::CommandResult(std::unexpected("The update server answered with status 404.")));
  state::set_current_ui_language("ru");
  EXPECT_EQ(call("check_for_updates"),
            shell::CommandResult(std::unexpected("Сервер обновлений ответил с кодом 404.")));
  state::set_current_ui_language("en");
  EXPECT_FALSE(app->pending_update.copy().has_value());
  EXPECT_TRUE(update_events().empty());
}

TEST_F(ServiceHooks, SignInGoesThroughTheBrowserAndStoresTheAccount) {
  if (!test::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  // Kept outside the callback, so that the child process is not bound to the callback's scope and
  // can follow the page while sign_in waits for the outcome.
  std::optional<test::ChildProcess> browser;
  shell.browser = [&browser](const std::string& url) {
    browser.reset();
    auto command = test::clicking_browser("/dev/null");
    command.push_back(url);
    browser.emplace(command);
  };

  // The user refuses on the web site: nothing is stored.
  service.control_at("/__control/signin", {{"error", "access_denied"}});
  EXPECT_EQ(call("sign_in"), shell::CommandResult(std::unexpected("Sign-in was cancelled.")));
  ASSERT_EQ(shell.opened_urls.size(), 1u);
  EXPECT_TRUE(shell.opened_urls.front().starts_with(service.base_url() + "/desktop-auth?"))
      << shell.opened_urls.front();
  EXPECT_EQ(credentials->token(), std::nullopt);

  // Null takes the refusal back, so the second attempt goes through with the same browser
  // callback.
  service.control_at("/__control/signin", {{"error", nullptr}});
  const Json answer = parsed(call("sign_in"));
  EXPECT_EQ(answer["account"]["signedIn"], true) << answer.dump();
  EXPECT_TRUE(credentials->token().has_value());
  // Posted work waits until the fake shell is told to run it, so this has to come before the look
  // at the events and the window.
  shell.run_posted();
  const auto names = event_names();
  // Searched by name, since other events may have been sent before or after it.
  EXPECT_NE(std::find(names.begin(), names.end(), "brisel://account"), names.end());
  EXPECT_TRUE(shell.windows["main"].visible) << "the main window comes forward";
}

}  // namespace
}  // namespace brisel::commands
