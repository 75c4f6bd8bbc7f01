/*
 * Reads scripted answers from JSON and turns the query of a request target into a SessionPlan.
 * read_scripts hands each member of the document to read_script, which builds the steps through
 * read_step; plan_from_target looks script names up in such a table. Faults come back as error
 * text, and the first one ends the reading.
 */
#include "speech/script.hpp"

#include <charconv>

#include "support/json.hpp"

namespace brisel::devservice::speech {
namespace {

using support::Json;

// Throws when a member has the wrong type, such as a number for "on", so it has to be called
// inside the try block of read_script. A missing "on" means the end trigger.
std::expected<ScriptStep, std::string> read_step(const Json& value) {
  if (!value.is_object()) return std::unexpected("a script step must be an object");
  ScriptStep step;
  const std::string on = value.value("on", "end");
  if (on == "config") {
    step.on = ScriptStep::On::config;
  } else if (on == "audio") {
    step.on = ScriptStep::On::audio;
    step.audio_bytes = value.value("bytes", std::size_t{0});
  } else if (on != "end") {
    return std::unexpected("unknown trigger \"" + on + "\"");
  }
  // The first of "send", "send_text" and "action" that is present wins. "send" holds a JSON value,
  // while "send_text" is taken as it stands and so can carry text that is not JSON.
  if (value.contains("send")) {
    step.text = support::write_json_compact(value["send"]);
  } else if (value.contains("send_text")) {
    step.text = value["send_text"].get<std::string>();
  } else {
    const std::string action = value.value("action", "");
    if (action == "close") {
      step.action = ScriptStep::Action::close;
    } else if (action == "cut") {
      step.action = ScriptStep::Action::cut;
    } else {
      return std::unexpected("a script step needs send, send_text or action");
    }
  }
  return step;
}

// A '%' is decoded only when two hex digits follow, which the end pointer of from_chars proves:
// "a%20b" gives "a b", but in "%4g" parsing stops after the 4 and the text stays as it is, as does
// a "%2" cut off at the end.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (unsigned value = 0;
               text[i] == '%' && i + 2 < text.size() &&
               std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
                   text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Empty parts in the middle are kept and one at the end is dropped: "a,,b" gives "a", "", "b", and
// "a," gives only "a". Empty text gives no parts.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto end = text.find(separator);
    parts.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return parts;
}

// Takes the leading digits: "12ms" gives 12. Text without them, or a number beyond 64 bits, leaves
// the initial 0.
std::uint64_t number_of(const std::string& text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::expected<Script, std::string> read_script(const Json& steps) {
  if (!steps.is_array()) return std::unexpected("a script must be an array of steps");
  Script script;
  try {
    for (const Json& value : steps) {
      auto step = read_step(value);
      if (!step) return std::unexpected(step.error());
      script.push_back(std::move(*step));
    }
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(e.what());
  }
  return script;
}

std::expected<Scripts, std::string> read_scripts(std::string_view json) {
  const auto document = support::parse_json(json);
  if (!document) return std::unexpected(document.error().message);
  if (!document->is_object()) return std::unexpected("scripts must be an object");
  Scripts scripts;
  for (auto it = document->begin(); it != document->end(); ++it) {
    auto script = read_script(it.value());
    if (!script) return std::unexpected(it.key() + ": " + script.error());
    scripts.emplace(it.key(), std::move(*script));
  }
  return scripts;
}

// A target without a query gives the default plan. Unknown names are ignored, and a repeated name
// overrides its earlier value.
std::expected<SessionPlan, std::string> plan_from_target(std::string_view target,
                                                         const Scripts& scripts) {
  SessionPlan plan;
  const auto query_start = target.find('?');
  if (query_start == std::string_view::npos) return plan;
  // Splitting comes before decoding, so an encoded '&' stays inside its value: "message=a%26b"
  // gives "a&b".
  for (const std::string& pair : split(target.substr(query_start + 1), '&')) {
    const auto equals = pair.find('=');
    // Without '=' the whole pair is the name and the value is empty, so a bare "code" sets 0 in
    // place of the default.
    const std::string name = pair.substr(0, equals);
    const std::string value = equals == std::string::npos
                                  ? ""
                                  : percent_decode(std::string_view(pair).substr(equals + 1));
    if (name == "script") {
      const auto found = scripts.find(value);
      if (found == scripts.end()) return std::unexpected("no script named \"" + value + "\"");
      plan.script = found->second;
    } else if (name == "words") {
      // The value is decoded by now, so "a%2Cb" splits in two just like "a,b".
      plan.words = split(value, ',');
    } else if (name == "fault") {
      if (value == "no_upgrade")
        plan.fault = SessionPlan::Fault::no_upgrade;
      else if (value == "no_finish")
        plan.fault = SessionPlan::Fault::no_finish;
      else if (value == "error")
        plan.fault = SessionPlan::Fault::error;
      else if (value == "cut")
        plan.fault = SessionPlan::Fault::cut;
      else if (value == "stall")
        plan.fault = SessionPlan::Fault::stall;
      else if (value == "reset")
        plan.fault = SessionPlan::Fault::reset;
      else
        return std::unexpected("unknown fault \"" + value + "\"");
    } else if (name == "code") {
      plan.error_code = number_of(value);
    } else if (name == "message") {
      plan.error_message = value;
    } else if (name == "cut_after") {
      plan.cut_after = number_of(value);
    } else if (name == "delay_ms") {
      plan.delay = std::chrono::milliseconds(number_of(value));
    }
  }
  return plan;
}

}  // namespace brisel::devservice::speech
