/*
 * Turns a BackendError into the localized text for the user. backend_error_message() picks the
 * text by the kind of error and passes Limited on to limit_notice(), which joins up to three parts
 * and has wait_text() phrase the waiting time.
 */
#include "backend/error.hpp"

#include <string>

#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "support/overloaded.hpp"

namespace brisel::backend {
namespace {

using support::Overloaded;

// Rounds up to whole minutes, then splits off the hours: 61 s gives 2 minutes, 3541 s gives 60
// minutes and so exactly 1 hour, 5400 s gives 1 hour and 30 minutes.
std::string wait_text(std::uint64_t seconds) {
  // ceil(s / 60) without the overflow of s + 59.
  std::uint64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
  if (minutes == 0) {
    minutes = 1;
  }
  if (minutes < 60) {
    const std::string m = std::to_string(minutes);
    return state::t_args("time.minutes", {{"m", m}});
  }
  const std::string h = std::to_string(minutes / 60);
  const std::uint64_t rest = minutes % 60;
  if (rest == 0) {
    return state::t_args("time.hours", {{"h", h}});
  }
  const std::string m = std::to_string(rest);
  return state::t_args("time.hoursMinutes", {{"h", h}, {"m", m}});
}

}  // namespace

std::string limit_notice(const Limited& limited) {
  std::string notice = state::t(limited.hourly ? "limit.hourly" : "limit.daily");
  // Tests that a time was given, not that it is above zero: 0 seconds still adds a wait of 1
  // minute.
  if (limited.retry_after_seconds) {
    const std::string wait = wait_text(*limited.retry_after_seconds);
    notice = state::join_notice(notice, state::t_args("limit.again", {{"wait", wait}}));
  }
  if (limited.upgrade) {
    notice = state::join_notice(notice, state::t("limit.upgrade"));
  }
  return notice;
}

std::string backend_error_message(const BackendError& error) {
  // A kind of error without a lambda here makes the visit fail to compile.
  return std::visit(Overloaded{
                        [](const SignInExpired&) { return state::t("error.signInExpired"); },
                        [](const NoCredit&) { return state::t("error.noCredit"); },
                        [](const Limited& limited) { return limit_notice(limited); },
                        [](const Timeout&) { return state::t("error.timeout"); },
                        [](const Network& network) {
                          return state::t_args("error.network", {{"error", network.description}});
                        },
                        [](const Server& server) {
                          // A message carried by the error wins over the text with the status
                          // code.
                          if (!server.message.empty()) {
                            return server.message;
                          }
                          const std::string code = std::to_string(server.status);
                          return state::t_args("error.server", {{"code", code}});
                        },
                    },
                    error);
}

}  // namespace brisel::backend
