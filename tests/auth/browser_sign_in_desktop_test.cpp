// A whole browser sign-in as on a desktop: GIO's default handler opens a "browser" (a script
// that clicks the sign-in page's button and follows it to the loopback callback, as a person
// with a browser would), the development service's sign-in page and token exchange, and the
// token in the Secret Service of a keyring of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "auth/browser_sign_in.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "platform/linux/secret_service_store.hpp"
#include "shell/gtk/url_opener.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/i18n.hpp"
#include "state/settings.hpp"
#include "state/snapshot.hpp"
#include "support/files.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/run_task.hpp"
#include "support_code/session_keyring.hpp"
#include "support_code/sign_in_browser.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::auth {
namespace {

class GrantedPermissions final : public platform::Permissions {
 public:
  std::string microphone_permission() override { return "granted"; }
  bool accessibility_granted() override { return true; }
  bool input_monitoring_granted() override { return true; }
};

// Makes a desktop entry of the clicking browser the default handler of http and https URLs.
void install_test_browser(const test::SessionKeyring& session, const std::filesystem::path& page) {
  const auto applications = session.data_home() / "applications";
  std::filesystem::create_directories(applications);
  std::string command;
  for (const auto& argument : test::clicking_browser(page)) command += '"' + argument + "\" ";
  std::ofstream(applications / "brisel-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
      << "Exec=" << command << "%u\n"
      << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(session.config_home() / "mimeapps.list")
      << "[Default Applications]\n"
      << "x-scheme-handler/http=brisel-test-browser.desktop\n"
      << "x-scheme-handler/https=brisel-test-browser.desktop\n";
}

// The page the browser ended on, once it has been written (it may still be writing when the
// sign-in ends).
std::string page_when_written(const std::filesystem::path& page) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (auto text = support::read_file(page); text && text->find("</html>") != std::string::npos) {
      return *text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// GLib reads the XDG folders once per process; ctest runs each test in a process of its own.
bool glib_sees(const test::SessionKeyring& session) {
  return std::filesystem::path(g_get_user_data_dir()) == session.data_home() &&
         std::filesystem::path(g_get_user_config_dir()) == session.config_home();
}

// One session for the whole story: libsecret keeps its connection to the first session bus it
// meets for the life of the process.
TEST(BrowserSignInDesktop, DeniedThenSignedInThroughTheDefaultBrowserIntoTheKeyring) {
  if (!test::SessionKeyring::available() || !test::program_exists("curl")) {
    GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or curl is not installed";
  }
  state::set_current_ui_language("en");
  test::SessionKeyring session;
  if (!glib_sees(session)) {
    GTEST_SKIP() << "GLib already read other XDG folders in this process; run the test alone";
  }
  test::TempDir dir;
  const auto page = dir.path() / "page.html";
  install_test_browser(session, page);

  test::DevService service;
  const auto shared_app = support::make_shared_ref<state::AppState>(
      state::app_paths_in(dir.path()), state::default_settings(), state::AuthState{},
      std::make_shared<state::HistoryStore>());
  state::AppState& app = *shared_app;
  const auto shared_keyring =
      support::make_shared_ref<platform::linux_desktop::SecretServiceStore>();
  platform::linux_desktop::SecretServiceStore& keyring = *shared_keyring;
  auto client = backend::HttpClient::create(backend::backend_client_settings()).value();
  runtime::asio::thread_pool pool{2};
  RenewalGate renewals;
  std::atomic<int> events{0};
  const auto access =
      support::make_shared_ref<const AccountAccess>(AccountAccess{{shared_app, app.auth},
                                                                  app.secrets_path,
                                                                  shared_keyring,
                                                                  [&] { ++events; },
                                                                  *client,
                                                                  service.base_url(),
                                                                  pool,
                                                                  renewals,
                                                                  runtime::system_clock()});
  std::atomic<int> windows_shown{0};
  const auto sign_in = [&] {
    BrowserSignIn signing_in{
        access, service.base_url(),
        [](const std::string& url) { return shell::gtk::open_with_default_handler(url); },
        [&] { ++windows_shown; }};
    return test::run_task(sign_in_with_browser(std::move(signing_in)));
  };

  // The user refuses on the web site: the browser comes back with access_denied.
  service.control_at("/__control/signin", {{"error", "access_denied"}});
  auto result = sign_in();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Sign-in was cancelled.");
  EXPECT_EQ(keyring.read_token().value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(app.secrets_path));
  EXPECT_EQ(events, 0);
  EXPECT_NE(page_when_written(page).find("<h1>Sign-in cancelled</h1>"), std::string::npos);
  std::filesystem::remove(page);

  service.control_at("/__control/signin", {{"error", nullptr}});
  service.control({{"action", "clearRequests"}});
  result = sign_in();
  ASSERT_TRUE(result) << result.error();
  const auto account = state::auth_snapshot(app);
  ASSERT_TRUE(account.access_token);
  EXPECT_EQ(keyring.read_token().value(), account.access_token);
  EXPECT_EQ(support::read_file(app.secrets_path).value().find(*account.access_token),
            std::string::npos);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(windows_shown, 1);
  GrantedPermissions permissions;
  const std::string snapshot = state::write_snapshot_json(state::build_snapshot(app, permissions));
  EXPECT_NE(snapshot.find(R"("account":{"signedIn":true,"user":{"userId":"dev-user")"),
            std::string::npos)
      << snapshot;
  EXPECT_NE(page_when_written(page).find("<h1>You're signed in</h1>"), std::string::npos);
  // The browser showed the page and the user clicked once; the program exchanged the code once.
  std::vector<std::string> routes;
  for (const auto& request : service.requests()) routes.push_back(request["route"]);
  EXPECT_EQ(routes, (std::vector<std::string>{"signInPage", "signInConfirm", "token"}));
}

}  // namespace
}  // namespace brisel::auth
