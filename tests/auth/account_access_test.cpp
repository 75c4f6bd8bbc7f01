#include "auth/account_access.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "fakes/fake_credential_store.hpp"
#include "runtime/executor.hpp"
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
  void cancel_all() override {}

  test::FakeCredentialStore inner;
  std::promise<void> writing;
  std::promise<void> released;
};

class AccountAccessTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  support::SharedRef<HeldCredentialStore> shared_store =
      support::make_shared_ref<HeldCredentialStore>();
  HeldCredentialStore& store = *shared_store;
  support::SharedRef<state::RwLocked<state::AuthState>> shared_auth =
      support::make_shared_ref<state::RwLocked<state::AuthState>>(
          state::AuthState{"old", std::nullopt});
  state::RwLocked<state::AuthState>& auth = *shared_auth;
  std::unique_ptr<backend::HttpClient> client =
      backend::HttpClient::create(backend::backend_client_settings()).value();
  runtime::asio::thread_pool pool{1};
  RenewalGate renewals;
  AccountAccess access{shared_auth,
                       dir.path() / "secrets.json",
                       shared_store,
                       [] {},
                       *client,
                       "http://127.0.0.1:1",
                       pool,
                       renewals,
                       runtime::system_clock()};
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

// A credential store whose reads wait until the test lets them go, as a locked keyring waits
// for the user to unlock it.
class HeldReadStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, platform::CredentialError> read_token() override {
    released.get_future().wait();
    return inner.read_token();
  }
  std::expected<void, platform::CredentialError> write_token(std::string_view token) override {
    return inner.write_token(token);
  }
  std::expected<void, platform::CredentialError> remove_token() override {
    return inner.remove_token();
  }
  void cancel_all() override {}

  test::FakeCredentialStore inner;
  std::promise<void> released;
};

// At start the stored token is read off the main thread. Meanwhile the user counts as signed in
// as secrets.json says; whatever needs the token (the account refresh, a dictation's grant)
// waits for the read, and a change made meanwhile (a sign-in) lands after it, so the read never
// overwrites it.
TEST(StoredTokenRead, TokenUsersWaitForTheReadAndAChangeMeanwhileStays) {
  test::TempDir dir;
  const auto shared_store = support::make_shared_ref<HeldReadStore>();
  HeldReadStore& store = *shared_store;
  store.inner.set_token("stored");
  state::UserSummary user;
  user.userId = "u";
  auto client = backend::HttpClient::create(backend::backend_client_settings()).value();
  // The context outlives the pool: a pool thread still holds the context's executor for a
  // moment after it has handed the context a result, and the pool's end waits for its threads.
  runtime::asio::io_context context;
  runtime::asio::thread_pool pool{2};
  RenewalGate renewals;
  int events = 0;
  const auto shared_access = support::make_shared_ref<const AccountAccess>(
      AccountAccess{support::make_shared_ref<state::RwLocked<state::AuthState>>(
                        state::AuthState{std::nullopt, user}),
                    dir.path() / "secrets.json", shared_store, [&] { ++events; }, *client,
                    "http://127.0.0.1:1", pool, renewals, runtime::system_clock()});
  const AccountAccess& access = *shared_access;
  access.token_read->begin(true);
  EXPECT_TRUE(access.token_read->assumes_signed_in());

  auto work = runtime::asio::make_work_guard(context);
  std::optional<std::optional<std::string>> token_seen;
  bool changed = false;
  runtime::asio::co_spawn(context,
                          load_stored_token(shared_access, state::Secrets{std::nullopt, user}),
                          runtime::asio::detached);
  runtime::asio::co_spawn(
      context, [&]() -> runtime::Task<void> { token_seen.emplace(co_await current_token(access)); },
      runtime::asio::detached);
  runtime::asio::co_spawn(
      context,
      [&]() -> runtime::Task<void> {
        auto signing_in =
            change_account_async(access, [](state::AuthState& a) { a.access_token = "new"; });
        const auto saved = co_await std::move(signing_in);
        changed = saved.has_value();
      },
      runtime::asio::detached);
  context.run_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(token_seen) << "the token was used before it was read";
  EXPECT_FALSE(changed);
  EXPECT_EQ(store.inner.writes(), 0);

  store.released.set_value();
  for (int i = 0; i < 200 && !(token_seen && changed); ++i) {
    context.run_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(token_seen, std::optional<std::string>("stored"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(auth_snapshot(access).access_token, "new");
  EXPECT_EQ(store.inner.token(), "new");
  EXPECT_FALSE(access.token_read->assumes_signed_in());
  EXPECT_EQ(events, 1) << "the pages hear of the account the read found";
}

// The read runs detached and may end after the rest of the program let go of the account (a
// keyring unlocked as the program quits): the task keeps the account, and the state it fills in,
// until it ends.
TEST(StoredTokenRead, ADetachedReadKeepsTheAccountItFillsIn) {
  test::TempDir dir;
  const auto store = support::make_shared_ref<HeldReadStore>();
  store->inner.set_token("stored");
  auto client = backend::HttpClient::create(backend::backend_client_settings()).value();
  RenewalGate renewals;
  runtime::Runtime runtime(1, 1);
  // What the account held when the read told the pages, none when it was gone.
  std::promise<std::optional<std::string>> told;
  {
    const auto auth =
        support::make_shared_ref<state::RwLocked<state::AuthState>>(state::AuthState{});
    const std::weak_ptr<state::RwLocked<state::AuthState>> watched = auth.shared();
    const auto access = support::make_shared_ref<const AccountAccess>(AccountAccess{
        auth, dir.path() / "secrets.json", store,
        [watched, &told] {
          const auto cell = watched.lock();
          told.set_value(cell ? cell->copy().access_token : std::nullopt);
        },
        *client, "http://127.0.0.1:1", runtime.blocking_pool(), renewals, runtime::system_clock()});
    access->token_read->begin(true);
    runtime.spawn(load_stored_token(access, state::Secrets{std::nullopt, std::nullopt}));
  }
  // Only the task holds the account now; the keyring answers.
  store->released.set_value();
  auto answer = told.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::optional<std::string>("stored"));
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
