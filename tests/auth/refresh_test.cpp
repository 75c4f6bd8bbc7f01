/*
 * Runs refresh_account and sign_out against the fixture's test service and compares what must
 * agree afterwards: the requests sent, the account in memory, the saved secrets and the number of
 * events. A refresh first renews a token that is close to expiry, then fetches the account with
 * whichever token is current. A 401 signs the user out, while other failures leave the sign-in in
 * place. Tests sign in and set faults before they refresh. The later ones change the account while
 * a request is under way, because an answer may only affect the sign-in it was asked for.
 */
#include "auth/refresh.hpp"

#include <thread>

#include "backend/service_fixture.hpp"
#include "support/files.hpp"

namespace brisel::auth {
namespace {

using backend::BackendError;
using support::Json;

// In seconds, the unit issue_token takes for a lifetime.
constexpr std::int64_t kDay = 24 * 3600;

class RefreshTest : public test::ServiceFixture {
 protected:
  // Drives the coroutine to its end and blocks until then, so tests that need something to happen
  // meanwhile use their own context or a thread.
  std::expected<void, BackendError> refresh() { return test::run_task(refresh_account(access)); }

  // The token in memory. store.token() is the saved one, and several tests compare the two.
  std::optional<std::string> stored_token() const { return auth.copy().access_token; }
};

TEST_F(RefreshTest, WithoutTokenNothingIsAsked) {
  EXPECT_TRUE(refresh());
  EXPECT_TRUE(routes().empty());
  EXPECT_EQ(events, 0);
}

TEST_F(RefreshTest, FreshTokenOnlyFetchesTheAccount) {
  // 60 seconds above the 20-day limit (1,728,060 against 1,728,000), so the time the test itself
  // takes cannot push the token below it.
  const std::string token = service.issue_token(20 * kDay + 60);
  sign_in(token);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(routes(), std::vector<std::string>{"me"});
  EXPECT_EQ(stored_token(), token);
  EXPECT_EQ(auth.copy().user->userId, "dev-user");
  EXPECT_EQ(store.token(), token);
  EXPECT_NE(support::read_file(dir.path() / "secrets.json").value().find("\"dev-user\""),
            std::string::npos);
  EXPECT_EQ(events, 1);
}

TEST_F(RefreshTest, TokenExpiringWithinTwentyDaysIsRenewed) {
  const std::string token = service.issue_token(20 * kDay - 60);
  sign_in(token);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(routes(), (std::vector<std::string>{"refresh", "me"}));
  const auto requests = service.requests();
  EXPECT_EQ(requests[0]["authorization"], "Bearer " + token);
  EXPECT_EQ(requests[0]["body"], "");
  ASSERT_TRUE(stored_token());
  EXPECT_NE(*stored_token(), token);
  // The account is fetched with the renewed token, so renewal has to finish and be stored before
  // the second request.
  EXPECT_EQ(requests[1]["authorization"], "Bearer " + *stored_token());
  EXPECT_EQ(store.token(), stored_token());
}

TEST_F(RefreshTest, RenewalRefusedSignsOutWithoutFetching) {
  // Signs in with a user as well, so that the cleared state below shows both fields being reset.
  sign_in(service.issue_token(kDay), state::UserSummary{});
  service.fault("refresh", {{"status", 401}});
  const auto result = refresh();
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<backend::SignInExpired>(result.error()));
  EXPECT_EQ(routes(), std::vector<std::string>{"refresh"});
  EXPECT_EQ(auth.copy(), state::AuthState{});
  // The file stays, with both keys set to null.
  EXPECT_EQ(support::read_file(dir.path() / "secrets.json").value(),
            "{\n  \"accessToken\": null,\n  \"user\": null\n}");
  EXPECT_EQ(events, 1);
}

TEST_F(RefreshTest, RenewalFailureIsLoggedAndTheOldTokenUsed) {
  const std::string token = service.issue_token(kDay);
  sign_in(token);
  // A 500 says nothing about the token, unlike a 401, so the refresh goes on with the old one.
  service.fault("refresh", {{"status", 500}});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(refresh());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[brisel] token refresh failed: Parlwise error (500)."), std::string::npos)
      << log;
  EXPECT_EQ(service.requests()[1]["authorization"], "Bearer " + token);
  EXPECT_EQ(stored_token(), token);
}

// The new token is stored before the account is fetched. The service has revoked the old one by
// then, so dropping the new one on this 503 would leave the user with a token that no longer
// works.
TEST_F(RefreshTest, RenewedTokenIsKeptWhenTheAccountFetchFails) {
  const std::string token = service.issue_token(kDay);
  sign_in(token);
  service.fault("me", {{"status", 503}, {"json", {{"message", "Maintenance"}}}});
  const auto result = refresh();
  ASSERT_FALSE(result);
  EXPECT_EQ(backend::backend_error_message(result.error()), "Maintenance");
  EXPECT_NE(stored_token(), token);
  EXPECT_EQ(events, 0);
}

TEST_F(RefreshTest, AccountFetchRefusedSignsOut) {
  sign_in(service.issue_token());
  service.fault("me", {{"status", 401}});
  EXPECT_TRUE(std::holds_alternative<backend::SignInExpired>(refresh().error()));
  EXPECT_EQ(auth.copy(), state::AuthState{});
  EXPECT_EQ(events, 1);
}

TEST_F(RefreshTest, AccountAnswerWithoutUserChangesNothing) {
  const std::string token = service.issue_token();
  state::UserSummary user;
  user.userId = "kept";
  sign_in(token, user);
  // An answer with status 200 but no user is an error, and must not overwrite the known user with
  // an empty one.
  service.fault("me", {{"status", 200}, {"json", Json::object()}});
  const auto result = refresh();
  ASSERT_FALSE(result);
  EXPECT_EQ(backend::backend_error_message(result.error()),
            "Unexpected response: missing field `user` in struct MeResponse");
  EXPECT_EQ(auth.copy().user->userId, "kept");
  EXPECT_EQ(events, 0);
}

TEST_F(RefreshTest, ConcurrentRefreshesRenewOnce) {
  // The service revokes a token once renewed: a second renewal of it would be refused and
  // sign the user out.
  sign_in(service.issue_token(kDay));
  // Keeps the first renewal open for 300 ms, so the other two refreshes start while it is still
  // pending.
  service.fault("refresh", {{"delayMs", 300}});
  runtime::asio::io_context context;
  std::vector<std::expected<void, BackendError>> results;
  for (int i = 0; i < 3; ++i) {
    runtime::asio::co_spawn(context, refresh_account(access),
                            [&](std::exception_ptr, std::expected<void, BackendError> result) {
                              results.push_back(std::move(result));
                            });
  }
  // Returns once all three are done. Their handlers run on this thread, so results needs no lock.
  context.run();
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) {
    EXPECT_TRUE(result) << backend::backend_error_message(result.error());
  }
  const auto names = routes();
  EXPECT_EQ(std::count(names.begin(), names.end(), "refresh"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "me"), 3);
  EXPECT_TRUE(stored_token());
}

TEST_F(RefreshTest, RefusalOfAReplacedTokenKeepsTheNewerOne) {
  // A refresh reads the token and asks with it; meanwhile a renewal elsewhere has replaced it
  // (the service refuses it from then on) and stores the new one. The late 401 for the old
  // token must not sign the newer one out.
  const std::string old_token = service.issue_token();
  sign_in(old_token);
  const std::string newer = service.replace_token(old_token);
  runtime::asio::io_context context;
  std::optional<std::expected<void, BackendError>> result;
  runtime::asio::co_spawn(context, refresh_account(access),
                          [&](std::exception_ptr, std::expected<void, BackendError> outcome) {
                            result = std::move(outcome);
                          });
  // The test relies on the first handler getting this far. If refresh_account paused before
  // reading the token, it would pick up the newer one and the check of request 0 would fail.
  context.run_one();  // the refresh has read the stored token and sent its request
  sign_in(newer);     // its answer is handled only below
  context.run();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  // The caller still learns that its request was refused, although the stored sign-in stays.
  EXPECT_TRUE(std::holds_alternative<backend::SignInExpired>(result->error()));
  EXPECT_EQ(service.requests().at(0)["authorization"], "Bearer " + old_token);
  EXPECT_EQ(stored_token(), newer);
  EXPECT_EQ(events, 0);
  // While the refused token is still the stored one, the same answer signs out.
  sign_in(service.replace_token(newer));
  service.fault("me", {{"status", 401}});
  EXPECT_FALSE(refresh());
  EXPECT_EQ(auth.copy(), state::AuthState{});
  EXPECT_EQ(events, 1);
}

// The user changes the account while the request is pending. When the answer for dev-user arrives,
// it belongs to a token that is no longer stored and must be dropped.
TEST_F(RefreshTest, ALateAccountAnswerNeverUndoesASignOutOrANewSignIn) {
  state::UserSummary newcomer;
  newcomer.userId = "new-user";
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // while /desktop/me is slow to answer
    state::AuthState expected;
  };
  const std::vector<Case> cases = {
      {"signed out", [this] { ASSERT_TRUE(sign_out(access)); }, state::AuthState{}},
      {"signed in anew",
       [&] {
         ASSERT_TRUE(change_account(access, [&](state::AuthState& account) {
           account = state::AuthState{"new-token", newcomer};
         }));
       },
       state::AuthState{"new-token", newcomer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The wait below ends at the first recorded request. Without clearing, requests of the
    // previous case would end it at once.
    service.control({{"action", "clearRequests"}});
    sign_in(service.issue_token(), state::UserSummary{});
    // Must outlast the 20 ms polling and the change made meanwhile, or the answer would arrive
    // before it.
    service.fault("me", {{"delayMs", 800}, {"times", 1}});
    events = 0;
    // Written by the other thread and read only after join(), so it needs no lock.
    std::optional<std::expected<void, BackendError>> result;
    std::thread refreshing([&] { result = refresh(); });
    while (routes().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.meanwhile();
    refreshing.join();
    // Dropping the answer is not an error: the refresh still reports success.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(auth.copy(), c.expected);
    // The late answer must not reach the disk either, where it would come back at the next start.
    const std::string saved = support::read_file(dir.path() / "secrets.json").value();
    EXPECT_EQ(saved.find("dev-user"), std::string::npos) << saved;
    EXPECT_EQ(events, 0);
  }
}

TEST_F(RefreshTest, SignOutClearsAndReportsTheSaveError) {
  sign_in("tok", state::UserSummary{});
  store.set_failing(true);
  const auto signed_out = sign_out(access);
  ASSERT_FALSE(signed_out);
  EXPECT_TRUE(signed_out.error().starts_with("Could not save ")) << signed_out.error();
  EXPECT_EQ(auth.copy(), state::AuthState{});  // memory is cleared all the same
  store.set_failing(false);
  // Signing out when already signed out succeeds, and this time the save goes through.
  EXPECT_TRUE(sign_out(access));
}

}  // namespace
}  // namespace brisel::auth
