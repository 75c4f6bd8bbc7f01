/*
 * Turns a SessionError into display text, translating only the NeedsSignIn case here.
 */
#include "backend/session_types.hpp"

#include "state/i18n.hpp"

namespace brisel::backend {

std::string dictation_error_message(const SessionError& error) {
  struct Render {
    std::string operator()(const NeedsSignIn&) const { return state::t("error.needsSignIn"); }
    std::string operator()(const Blocked& blocked) const { return blocked.text; }
    std::string operator()(const Cancelled&) const { return "Cancelled"; }
    std::string operator()(const Failed& failed) const { return failed.text; }
  };
  // Render needs an overload for every kind, or this does not compile.
  return std::visit(Render{}, error);
}

}  // namespace brisel::backend
