#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace brisel::devservice::speech {

// One step of a scripted answer: when it happens and what the service then does.
struct ScriptStep {
  enum class On : std::uint8_t { config, audio, end };
  enum class Action : std::uint8_t { send, close, cut };
  On on = On::end;
  std::size_t audio_bytes = 0;  // On::audio: once this many audio bytes have arrived
  Action action = Action::send;
  std::string text;  // Action::send: the text frame, sent as it stands
};
using Script = std::vector<ScriptStep>;
using Scripts = std::map<std::string, Script, std::less<>>;

// Reads one script: [{"on": "config"|"audio"|"end", "bytes": N, "send": <JSON value> |
// "send_text": "<raw text>" | "action": "close"|"cut"}, ...].
std::expected<Script, std::string> read_script(const support::Json& steps);

// Reads {"<name>": <script>, ...}.
std::expected<Scripts, std::string> read_scripts(std::string_view json);

// How one session behaves, chosen by the query of its request:
//   script=<name>        answer from a named script
//   words=a,b,c          recognise the audio with a grammar of these words
//   fault=no_upgrade     read the request and never answer it
//   fault=no_finish      never send "finished"
//   fault=error          answer the configuration with error_code/error_message
//   fault=cut            drop the connection once cut_after audio bytes arrived
//   fault=stall          stop reading once cut_after audio bytes arrived (0: right after the
//                        configuration), and never close: a peer that hangs
//   fault=reset          reset the connection (TCP RST) once cut_after audio bytes arrived
//   code=, message=, cut_after=, delay_ms=   details of the above; delay_ms slows every answer
struct SessionPlan {
  enum class Fault : std::uint8_t { none, no_upgrade, no_finish, error, cut, stall, reset };
  std::optional<Script> script;
  std::vector<std::string> words;
  Fault fault = Fault::none;
  std::uint64_t error_code = 503;
  std::string error_message = "busy";
  std::size_t cut_after = 0;
  std::chrono::milliseconds delay{0};
};

std::expected<SessionPlan, std::string> plan_from_target(std::string_view target,
                                                         const Scripts& scripts);

}  // namespace brisel::devservice::speech
