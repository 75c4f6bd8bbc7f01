#pragma once

#include <expected>

#include "auth/account_access.hpp"
#include "backend/dictation.hpp"
#include "backend/session_types.hpp"
#include "runtime/asio.hpp"

namespace brisel::auth {

// Asks for a grant on behalf of the signed-in user: `NeedsSignIn` without a token (no request)
// or after a 401 (which signs out locally and emits "brisel://account"); any other failure is
// `Failed` with the error's localized text.
runtime::Task<std::expected<backend::GrantedSession, backend::SessionError>>
request_dictation_grant(const AccountAccess& access);

// Reports the streamed seconds and stores the credit the service answers with. Failures are
// only logged ("[brisel] could not report dictation usage: ..."); nothing signs out here.
runtime::Task<void> report_dictation_usage(support::SharedRef<const AccountAccess> access,
                                           backend::AiSession session, double audio_seconds);

}  // namespace brisel::auth
