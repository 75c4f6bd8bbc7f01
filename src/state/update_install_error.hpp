#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/files.hpp"

namespace brisel::state {

// Why the downloaded update was not installed and started.
enum class InstallFault : std::uint8_t {
  nothing_pending,  // no verified update is waiting
  busy,             // a dictation is under way
  not_installed,    // the executable could not be replaced: the running version stays
  not_restarted,    // the update is in place, but it could not be started: the old version runs on
};

// A failed installation or restart of the update, kept as what went wrong so that it is worded
// where it is shown: in the UI language of that moment for the page, in English for the log.
struct InstallError {
  InstallFault fault = InstallFault::nothing_pending;
  support::IoError cause;  // not_installed, not_restarted: the system's error
  std::string detail;      // for the log, in English: what was tried and why it failed
  bool operator==(const InstallError&) const = default;
};

// The last installation that the main window asked for and that failed, numbered so that the
// page tells each failure afresh. It is kept because the failed update is gone from the pending
// slot: the page goes on showing why, worded anew in whatever language the UI has then.
struct InstallFailure {
  std::uint64_t number = 0;  // 1 for the first failure of the run, one more for each after it
  InstallError error;
  bool operator==(const InstallFailure&) const = default;
};

// "The update is installed, but the restart failed: Permission denied." in the current UI
// language (or in `language`); a cause that the tables do not word is the system's description,
// isolated so that it keeps its own direction in a right-to-left sentence.
std::string install_error_text(const InstallError& error);
std::string install_error_text_in(std::string_view language, const InstallError& error);

// The same in English for the log, with the detail in place of the cause.
std::string install_error_log(const InstallError& error);

// The table key of a fault's sentence ("error.updateRestart").
std::string_view install_fault_key(InstallFault fault);

}  // namespace brisel::state
