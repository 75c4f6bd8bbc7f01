#pragma once

#include <expected>

#include "auth/account_access.hpp"
#include "backend/answers.hpp"
#include "backend/error.hpp"
#include "backend/http_client.hpp"
#include "runtime/asio.hpp"

namespace brisel::auth {

// The standard exchange with `TokenResponse` as the answer: the token refresh and the token
// exchange of the browser sign-in.
runtime::Task<std::expected<backend::TokenResponse, backend::BackendError>> send_api_request(
    backend::HttpClient& client, backend::HttpRequest request);

// Keeps the stored account fresh: renews the token when it expires within 20 days, then fetches
// the user from /desktop/me. A 401 from either signs out locally, emits "brisel://account" and
// returns `SignInExpired`. Without a token it succeeds at once.
runtime::Task<std::expected<void, backend::BackendError>> refresh_account(
    const AccountAccess& access);

// The start-up task: one refresh, its result dropped.
runtime::Task<void> startup_account_refresh(support::SharedRef<const AccountAccess> access);

}  // namespace brisel::auth
