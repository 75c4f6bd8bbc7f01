#include "platform/linux/secret_service_store.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_credential_store.hpp"
#include "state/account_store.hpp"
#include "state/i18n.hpp"
#include "support_code/child_process.hpp"
#include "support_code/stand_in_secret_service.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::platform::linux_desktop {
namespace {

TEST(SecretServiceStore, RealKeyringStoresTheTokenAndNoServiceFailsTheSave) {
  if (!test::program_exists("dbus-daemon") || !test::program_exists("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
  }
  state::set_current_ui_language("en");
  test::TempDir home;
  const auto runtime_dir = home.path() / "run";
  std::filesystem::create_directories(runtime_dir);
  ::chmod(runtime_dir.c_str(), 0700);
  const std::vector<std::pair<const char*, std::string>> environment = {
      {"HOME", home.path().string()},
      {"XDG_RUNTIME_DIR", runtime_dir.string()},
      {"XDG_DATA_HOME", (home.path() / "data").string()},
      {"XDG_CONFIG_HOME", (home.path() / "config").string()},
      {"XDG_CACHE_HOME", (home.path() / "cache").string()},
  };
  for (const auto& [name, value] : environment) {
    ::setenv(name, value.c_str(), 1);
  }
  test::PrivateSessionBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  SecretServiceStore store;
  const auto secrets = home.path() / "secrets.json";

  // No Secret Service on the bus: the save fails and nothing is written in the clear.
  const auto refused = state::save_secrets(secrets, state::AuthState{"tok", std::nullopt}, store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().file, secrets);
  EXPECT_TRUE(std::holds_alternative<platform::CredentialError>(refused.error().cause));
  EXPECT_FALSE(std::filesystem::exists(secrets));

  test::ChildProcess keyring(
      {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
      {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}, std::string("test-password"));
  bool ready = false;
  for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
    ready = store.read_token().has_value();
    if (!ready) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(ready) << "gnome-keyring-daemon did not come up";

  EXPECT_EQ(store.read_token().value(), std::nullopt);
  ASSERT_TRUE(store.write_token("first"));
  ASSERT_TRUE(store.write_token("second"));  // replaces the item's data
  EXPECT_EQ(store.read_token().value(), "second");

  ASSERT_TRUE(state::save_secrets(secrets, state::AuthState{"tok", std::nullopt}, store));
  EXPECT_EQ(store.read_token().value(), "tok");
  EXPECT_EQ(state::read_account(secrets, store).access_token, "tok");

  ASSERT_TRUE(state::save_secrets(secrets, state::AuthState{}, store));
  EXPECT_EQ(store.read_token().value(), std::nullopt);
  EXPECT_TRUE(store.remove_token());  // nothing to remove is success
}

// A keyring that prompts: a locked collection asks to be unlocked, and a keyring without a
// default collection asks to create one when an item is stored. A call waits for the prompt
// while the user has not answered, and ends at once when the store is cancelled (the program
// quits), even when the service never completes the prompt. libsecret keeps the bus connection
// it found for the process, so this test needs a process of its own: it is a suite of its own,
// and ctest runs each suite in its own process.
TEST(SecretServicePrompts, CallsWaitForThePromptUntilAnsweredOrCancelled) {
  using namespace std::chrono_literals;
  if (!test::program_exists("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  test::PrivateSessionBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  test::StandInSecretService service(bus.address(), "stored-token");

  SecretServiceStore reader;
  auto reading = std::async(std::launch::async, [&] { return reader.read_token(); });
  ASSERT_TRUE(service.wait_for_prompts(1, 10s)) << "no unlock prompt";
  EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout);
  service.complete_unlock_prompts();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reading.get().value(), "stored-token");

  SecretServiceStore writer;
  auto writing = std::async(std::launch::async, [&] { return writer.write_token("new"); });
  ASSERT_TRUE(service.wait_for_prompts(2, 10s)) << "no prompt to create the default collection";
  EXPECT_EQ(writing.wait_for(200ms), std::future_status::timeout);
  writer.cancel_all();
  ASSERT_EQ(writing.wait_for(2s), std::future_status::ready)
      << "a cancelled call still waits for its prompt";
  EXPECT_FALSE(writing.get());
  // The prompt is dismissed, so a real keyring takes its dialog down.
  for (int i = 0; i < 100 && service.dismissed() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(service.dismissed(), 1);
  // A cancelled store fails every later call at once.
  EXPECT_FALSE(writer.read_token());
  EXPECT_FALSE(writer.write_token("later"));
  EXPECT_FALSE(writer.remove_token());
}

}  // namespace
}  // namespace brisel::platform::linux_desktop
