#pragma once

namespace brisel {

// Starts the program and runs the event loop until it ends; returns the process exit code: 0
// after Quit, 1 after a failed start, 101 when the application cannot be built, 128 plus the
// signal's number after SIGTERM, SIGINT or SIGHUP.
int run_app();

}  // namespace brisel
