/*
 * Turns a SpeechError into text for the user: the alternative held picks the translation key, and
 * the detail fills that text's {error} placeholder. Both visits list the alternatives without a
 * catch-all, so a new one does not compile until it is handled in each.
 */
#include "soniox/speech_error.hpp"

#include <string_view>

#include "state/i18n.hpp"
#include "support/overloaded.hpp"

namespace brisel::soniox {
namespace {

using support::Overloaded;

std::string_view message_key(const SpeechError& error) {
  return std::visit(Overloaded{[](const ConnectError&) { return "error.speechConnect"; },
                               [](const ServiceError&) { return "error.speechService"; },
                               [](const ProtocolError&) { return "error.speechProtocol"; }},
                    error);
}

}  // namespace

std::string speech_error_detail(const SpeechError& error) {
  return std::visit(Overloaded{[](const ConnectError& e) { return e.text; },
                               [](const ServiceError& e) {
                                 // The test is for a code being present, not for its value: code 0
                                 // with message "x" gives "0: x".
                                 return e.code ? std::to_string(*e.code) + ": " + e.message
                                               : e.message;
                               },
                               [](const ProtocolError& e) { return e.text; }},
                    error);
}

std::string speech_error_message(const SpeechError& error) {
  const std::string detail = speech_error_detail(error);
  return state::t_args(message_key(error), {{"error", detail}});
}

}  // namespace brisel::soniox
