#include "auth/account_access.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "fakes/fake_credential_store.hpp"
#include "support/files.hpp"
#include "support_code/run_task.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::auth {
namespace {

// A credential store whose writes wait until the test lets them go, as a locked keyring waits
// for the user to answer its prompt.
class HeldCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, platform::CredentialError> read_token() override {
    return inner.read_token();
  }
  std::expected<void, platform::CredentialError> write_token(std::string_view token) override {
    writing.set_value();
    released.get_future().wait();
    return inner.write_token(token);
  }
  std::expected<void, platform::CredentialError> remove_token() override {
    return inner.remove_token();
  }

  test::FakeCredentialStore inner;
  std::promise<void> writing;
  std::promise<void> released;
};

class AccountAccessTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeldCredentialStore store;
  state::RwLocked<state::AuthState> auth{state::AuthState{"old", std::nullopt}};
  std::unique_ptr<backend::HttpClient> client =
      backend::HttpClient::create(backend::backend_client_settings()).value();
  runtime::asio::thread_pool pool{1};
  RenewalGate renewals;
  AccountAccess access{
      auth,     dir.path() / "secrets.json", store, [] {}, *client, "http://127.0.0.1:1", pool,
      renewals, runtime::system_clock()};
};

TEST_F(AccountAccessTest, ReadersDoNotWaitWhileTheCredentialStoreDoes) {
  auto saving = std::async(std::launch::async, [this] {
    return change_account(access, [](state::AuthState& account) { account.access_token = "new"; });
  });
  store.writing.get_future().wait();
  // The write is held up: readers still get the account, as it was.
  EXPECT_EQ(auth_snapshot(access).access_token, "old");
  EXPECT_FALSE(support::read_file(dir.path() / "secrets.json"));
  store.released.set_value();
  ASSERT_TRUE(saving.get());
  EXPECT_EQ(auth_snapshot(access).access_token, "new");
  EXPECT_EQ(store.inner.token(), "new");
  EXPECT_TRUE(support::read_file(dir.path() / "secrets.json"));
}

TEST(RenewalGateTest, ALateCallerNeverRenewsAReplacedToken) {
  // The caller read "old", but a renewal that ended first stored "new" (or a sign-out left
  // nothing): the gate sends nothing and hands over what is stored.
  struct Case {
    std::optional<std::string> stored;
    RenewalResult::Outcome outcome;
    int renewals;
  };
  const Case cases[] = {{"old", RenewalResult::Outcome::renewed, 1},
                        {"new", RenewalResult::Outcome::superseded, 0},
                        {std::nullopt, RenewalResult::Outcome::superseded, 0}};
  for (const auto& c : cases) {
    RenewalGate gate;
    int renewals = 0;
    auto renew = [&renewals]() -> runtime::Task<RenewalResult> {
      ++renewals;
      co_return RenewalResult{RenewalResult::Outcome::renewed, "renewed"};
    };
    const auto result = test::run_task(gate.run(
        "old", [&] { return c.stored; }, renew));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(renewals, c.renewals);
    EXPECT_EQ(result.token, c.renewals == 1 ? std::optional<std::string>("renewed") : c.stored);
  }
}

}  // namespace
}  // namespace brisel::auth
