#include "backend/dictation.hpp"

#include "backend/exchange.hpp"
#include "backend/path_segment.hpp"
#include "support/log.hpp"

namespace brisel::backend {

runtime::Task<std::expected<DictationGrant, BackendError>> send_grant_request(
    HttpClient& client, std::string base_url, std::string access_token) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = base_url + "/desktop/dictation/sessions";
  request.bearer_token = std::move(access_token);
  request.json_body = "{}";
  auto operation = send_request<DictationGrant>(client, std::move(request), &read_dictation_grant);
  co_return co_await std::move(operation);
}

runtime::Task<std::expected<FinishResponse, BackendError>> send_usage_report(HttpClient& client,
                                                                             AiSession session,
                                                                             double audio_seconds) {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = session.base_url + "/desktop/dictation/sessions/" +
                escape_path_segment(session.session_id) + "/finish";
  request.bearer_token = std::move(session.access_token);
  request.json_body = write_usage_report_json(audio_seconds);
  auto operation = send_request<FinishResponse>(client, std::move(request), &read_finish_response);
  co_return co_await std::move(operation);
}

runtime::Task<std::expected<GrantedSession, SessionError>> request_dictation_grant(
    const auth::AccountAccess& access) {
  const auto token = co_await auth::current_token(access);
  if (!token) {
    co_return std::unexpected(NeedsSignIn{});
  }
  auto operation = send_grant_request(access.client, access.api_base_url, *token);
  auto grant = co_await std::move(operation);
  if (grant) {
    co_return GrantedSession{std::move(*grant), access.api_base_url, *token};
  }
  if (std::holds_alternative<SignInExpired>(grant.error())) {
    auto signing_out = auth::sign_out_locally(access, *token);
    co_await std::move(signing_out);
    co_return std::unexpected(NeedsSignIn{});
  }
  co_return std::unexpected(Failed{backend_error_message(grant.error())});
}

runtime::Task<void> report_dictation_usage(const auth::AccountAccess& access, AiSession session,
                                           double audio_seconds) {
  auto operation = send_usage_report(access.client, std::move(session), audio_seconds);
  auto answer = co_await std::move(operation);
  if (!answer) {
    support::log_line("could not report dictation usage: " + backend_error_message(answer.error()));
    co_return;
  }
  if (!answer->credit) {
    co_return;
  }
  const double credit = *answer->credit;
  const auto reserved = answer->reservedCredit;
  auto update = [credit, reserved](state::AuthState& auth) {
    if (auth.user) {
      auth.user->credit = credit;
      if (reserved) {
        auth.user->reservedCredit = *reserved;
      }
    }
  };
  auto saving = auth::change_account_async(access, update);
  co_await std::move(saving);  // a failed save is ignored: memory holds the credit
  access.emit_account_changed();
}

}  // namespace brisel::backend
