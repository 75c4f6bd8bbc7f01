#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::devservice {

// The members of an AI request (clean-up and command) that the service acts on.
struct AiBody {
  std::string session_id;
  std::optional<std::string> text;
  std::optional<std::string> instruction;
  std::optional<std::string> selection;
  std::vector<std::string> terms;
};

// Reads an AI request body strictly, as the client must write it: one JSON object, no member
// twice, no member the request does not have, the members in their fixed order, "sessionId",
// "appCategory", "languages" and "terms" present, strings (never null) where strings belong,
// and "level", "tone" and "appCategory" among their names. The error says what is wrong.
std::expected<AiBody, std::string> read_ai_body(std::string_view json);

}  // namespace brisel::devservice
