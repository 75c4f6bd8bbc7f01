/*
 * Words an install error by choosing a table key for its fault and, where the fault has a system
 * cause, passing that cause as the "error" argument. The text functions work in a UI language, the
 * log function in English.
 */
#include "state/update_install_error.hpp"

#include "state/i18n.hpp"
#include "state/store_file.hpp"

namespace brisel::state {
namespace {

// The other faults arise without a system error, so their sentences take no argument and the cause
// is ignored.
bool has_cause(InstallFault fault) {
  return fault == InstallFault::not_installed || fault == InstallFault::not_restarted;
}

}  // namespace

std::string_view install_fault_key(InstallFault fault) {
  switch (fault) {
    case InstallFault::nothing_pending:
      return "error.noUpdate";
    case InstallFault::busy:
      return "error.updateBusy";
    case InstallFault::not_installed:
      return "error.updateInstall";
    case InstallFault::not_restarted:
      // Leaves for the return below, which also gives a value outside the enum a key.
      break;
  }
  return "error.updateRestart";
}

std::string install_error_text(const InstallError& error) {
  return install_error_text_in(current_ui_language(), error);
}

std::string install_error_text_in(std::string_view language, const InstallError& error) {
  const auto key = install_fault_key(error.fault);
  if (!has_cause(error.fault)) return t_in(language, key);
  return t_args_in(language, key, {{"error", io_error_text_in(language, error.cause)}});
}

std::string install_error_log(const InstallError& error) {
  const auto key = install_fault_key(error.fault);
  if (!has_cause(error.fault)) return t_in("en", key);
  // An empty detail falls back to the log text of the cause.
  return t_args_in("en", key,
                   {{"error", error.detail.empty() ? io_error_log(error.cause) : error.detail}});
}

}  // namespace brisel::state
