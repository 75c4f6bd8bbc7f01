#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "speech/script.hpp"

namespace brisel::devservice::speech {

// How the sessions of the grants that follow behave, as the control endpoint chooses it.
struct SessionChoice {
  std::optional<Script> script;  // to be kept under the script name given to the reader
  std::string query;             // the speech endpoint's query for it (see plan_from_target)
};

// Reads {"script": [steps], "words": ["a", ...], "fault": "no_upgrade"|"no_finish"|"error"|"cut",
// "code": N, "message": "...", "cutAfter": N, "delayMs": N}, every member optional ({} is the
// plain session). The query names the script as `script_name`. Unknown members are refused so
// that a misspelt switch never passes unnoticed.
std::expected<SessionChoice, std::string> read_session_choice(std::string_view json,
                                                              std::string_view script_name);

}  // namespace brisel::devservice::speech
