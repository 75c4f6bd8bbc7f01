#pragma once

#include <string_view>

namespace brisel::commands {

// Test builds only: a script that the desktop test runs in the main window's page. It calls one
// command of each group through the page's own message handler, records which events reach
// the page, and reports every answer through "test_report" as "cmd <name> <outcome>" and, at
// the end, "events <sorted names>".
extern const std::string_view page_drive_script;

}  // namespace brisel::commands
