#include "auth/refresh.hpp"

#include <string>

#include "auth/renewal_gate.hpp"
#include "auth/token_expiry.hpp"
#include "backend/exchange.hpp"
#include "support/log.hpp"

namespace brisel::auth {
namespace {

using backend::BackendError;
using backend::SignInExpired;

std::int64_t now_seconds(const runtime::Clock& clock) {
  const std::int64_t millis = clock.wall_millis();
  return millis < 0 ? 0 : millis / 1000;
}

backend::HttpRequest bearer_request(backend::HttpMethod method, std::string url,
                                    std::string token) {
  backend::HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.bearer_token = std::move(token);
  return request;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<RenewalResult> renew_token(const AccountAccess& access, std::string token) {
  auto request = bearer_request(backend::HttpMethod::post,
                                access.api_base_url + "/desktop/auth/refresh", token);
  auto sending = send_api_request(access.client, std::move(request));
  auto answer = co_await std::move(sending);
  if (answer) {
    std::string renewed = answer->accessToken;
    // Stored only over the token it replaces: a sign-out meanwhile stays signed out.
    // clang-tidy 16 reports this lambda as a parameter of the coroutine.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    auto replace = [answer = std::move(*answer), token](state::AuthState& auth) {
      if (auth.access_token != token) {
        return false;
      }
      auth.access_token = answer.accessToken;
      auth.user = answer.user;
      return true;
    };
    auto saving = change_account_if_async(access, std::move(replace));
    co_await std::move(saving);  // a failed save is ignored: memory holds the new token
    co_return RenewalResult{RenewalResult::Outcome::renewed, std::move(renewed)};
  }
  if (std::holds_alternative<SignInExpired>(answer.error())) {
    auto signing_out = sign_out_locally(access, token);
    co_await std::move(signing_out);
    co_return RenewalResult{RenewalResult::Outcome::expired, std::move(token)};
  }
  support::log_line("token refresh failed: " + backend::backend_error_message(answer.error()));
  co_return RenewalResult{RenewalResult::Outcome::failed, std::move(token)};
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<void, BackendError>> fetch_account(const AccountAccess& access,
                                                               std::string token) {
  auto request =
      bearer_request(backend::HttpMethod::get, access.api_base_url + "/desktop/me", token);
  auto sending = backend::send_request<backend::MeResponse>(access.client, std::move(request),
                                                            &backend::read_me_response);
  auto answer = co_await std::move(sending);
  if (answer) {
    // Stored only while the token it was asked with is still the stored one: a sign-out or a
    // new sign-in meanwhile must not get this account's user back.
    // clang-tidy 16 reports this lambda as a parameter of the coroutine.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    auto replace = [user = std::move(answer->user), token](state::AuthState& auth) {
      if (auth.access_token != token) {
        return false;
      }
      auth.user = user;
      return true;
    };
    auto saving = change_account_if_async(access, std::move(replace));
    const auto changed = co_await std::move(saving);
    // A failed save still changed memory.
    if (!changed || *changed) {
      access.emit_account_changed();
    }
    co_return std::expected<void, BackendError>{};
  }
  if (std::holds_alternative<SignInExpired>(answer.error())) {
    auto signing_out = sign_out_locally(access, std::move(token));
    co_await std::move(signing_out);
  }
  co_return std::unexpected(std::move(answer.error()));
}

}  // namespace

runtime::Task<std::expected<backend::TokenResponse, BackendError>> send_api_request(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    backend::HttpClient& client, backend::HttpRequest request) {
  auto sending = backend::send_request<backend::TokenResponse>(client, std::move(request),
                                                               &backend::read_token_response);
  co_return co_await std::move(sending);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<void, BackendError>> refresh_account(const AccountAccess& access) {
  const auto token = co_await current_token(access);
  if (!token) {
    co_return std::expected<void, BackendError>{};
  }
  std::string current = *token;
  const auto expiry = token_expiry(current);
  if (expiry && needs_renewal(*expiry, now_seconds(access.clock))) {
    RenewalGate::StoredToken stored = [&access] { return auth_snapshot(access).access_token; };
    // clang-tidy 16 reports this lambda as a parameter of the coroutine.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    RenewalGate::Renew renew = [&access, current] { return renew_token(access, current); };
    auto renewing = access.renewals.run(current, std::move(stored), std::move(renew));
    const RenewalResult renewal = co_await std::move(renewing);
    if (renewal.outcome == RenewalResult::Outcome::expired) {
      co_return std::unexpected(BackendError{SignInExpired{}});
    }
    if (!renewal.token) {
      co_return std::expected<void, BackendError>{};  // signed out meanwhile: nothing to fetch
    }
    current = *renewal.token;
  }
  auto fetching = fetch_account(access, std::move(current));
  co_return co_await std::move(fetching);
}

runtime::Task<void> startup_account_refresh(support::SharedRef<const AccountAccess> access) {
  auto refreshing = refresh_account(*access);
  co_await std::move(refreshing);
}

}  // namespace brisel::auth
