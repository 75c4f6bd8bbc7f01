#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/auth_state.hpp"

// The records exchanged with the service API and their readers. Each reader takes the whole
// body of a success answer and returns the record or the JSON reader's description of what is
// wrong; unknown keys are ignored and a key given twice makes the answer unreadable.
namespace brisel::backend {

// The per-dictation grant.
struct DictationGrant {
  std::string sessionId;
  std::string apiKey;
  std::string websocketUrl;
  std::string model;
  std::uint64_t maxSessionSeconds = 0;  // checked, not used: nothing limits a dictation by it
};

// The answer of the usage report.
struct FinishResponse {
  double chargedCredits = 0.0;
  std::optional<double> credit;
  std::optional<double> reservedCredit;
};

// The body of the AI clean-up and Command Mode requests.
struct AiRequest {
  std::string sessionId;
  std::optional<std::string> text;
  std::optional<std::string> level;
  std::optional<std::string> tone;
  std::optional<std::string> instruction;
  std::optional<std::string> selection;
  std::optional<std::string> appName;
  std::string appCategory = "other";
  std::vector<std::string> languages;
  std::vector<std::string> terms;

  friend bool operator==(const AiRequest&, const AiRequest&) = default;
};

struct AiResponse {
  std::string text;
};

// The answer of the token refresh and the token exchange.
struct TokenResponse {
  std::string accessToken;
  state::UserSummary user;
};

// The answer of GET /desktop/me.
struct MeResponse {
  state::UserSummary user;
};

std::expected<DictationGrant, std::string> read_dictation_grant(std::string_view body);
std::expected<FinishResponse, std::string> read_finish_response(std::string_view body);
std::expected<AiResponse, std::string> read_ai_response(std::string_view body);
std::expected<TokenResponse, std::string> read_token_response(std::string_view body);
std::expected<MeResponse, std::string> read_me_response(std::string_view body);

// Compact JSON, keys in field order; optional fields without a value are left out.
std::string write_ai_request_json(const AiRequest& request);

// The usage-report body {"audioSeconds": x} with x rounded to two decimals (halves away from
// zero), or null when that is not finite.
std::string write_usage_report_json(double audio_seconds);

}  // namespace brisel::backend
