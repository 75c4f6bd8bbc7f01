#pragma once

namespace brisel {

// Starts the program and runs it until it quits; returns the process exit code.
int run_app();

}  // namespace brisel
