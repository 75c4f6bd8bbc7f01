/*
 * Obtains a dictation grant with the stored token, and writes the credit that the service answers
 * to a usage report back into the account. Both coroutines work through AccountAccess and await
 * one backend request each. The grant path turns backend errors into a SessionError for its
 * caller; the usage path returns nothing, so its failures end in the log.
 */
#include "auth/dictation_grant.hpp"

#include "backend/error.hpp"
#include "support/log.hpp"

namespace brisel::auth {

// The task holds access by reference while it is suspended, so the caller must keep it alive until
// the task ends.
runtime::Task<std::expected<backend::GrantedSession, backend::SessionError>>
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
request_dictation_grant(const AccountAccess& access) {
  const auto token = co_await current_token(access);
  if (!token) {
    co_return std::unexpected(backend::NeedsSignIn{});
  }
  auto operation = backend::send_grant_request(access.client, access.api_base_url, *token);
  auto grant = co_await std::move(operation);
  if (grant) {
    co_return backend::GrantedSession{std::move(*grant), access.api_base_url, *token};
  }
  if (std::holds_alternative<backend::SignInExpired>(grant.error())) {
    // Awaited before returning, so the local sign-out has finished when the caller learns that a
    // sign-in is needed.
    auto signing_out = sign_out_locally(access, *token);
    co_await std::move(signing_out);
    co_return std::unexpected(backend::NeedsSignIn{});
  }
  co_return std::unexpected(backend::Failed{backend::backend_error_message(grant.error())});
}

runtime::Task<void> report_dictation_usage(support::SharedRef<const AccountAccess> access,
                                           backend::AiSession session, double audio_seconds) {
  auto operation = backend::send_usage_report(access->client, std::move(session), audio_seconds);
  auto answer = co_await std::move(operation);
  if (!answer) {
    support::log_line("could not report dictation usage: " +
                      backend::backend_error_message(answer.error()));
    co_return;
  }
  if (!answer->credit) {
    co_return;
  }
  const double credit = *answer->credit;
  const auto reserved = answer->reservedCredit;
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto update = [credit, reserved](state::AuthState& auth) {
    // The user may have signed out while the report was under way; there is then no credit to
    // update. An answer without reservedCredit leaves the stored value as it was.
    if (auth.user) {
      auth.user->credit = credit;
      if (reserved) {
        auth.user->reservedCredit = *reserved;
      }
    }
  };
  auto saving = change_account_async(*access, update);
  co_await std::move(saving);  // a failed save is ignored: memory holds the credit
  access->emit_account_changed();
}

}  // namespace brisel::auth
