#pragma once

namespace brisel::test {

// Unshares the user and network namespaces (keeping the same user and group ids) and brings the
// new loopback up, so that the fixed port the program's build talks to is this process's alone.
// Must run before any thread exists. False when the system does not allow it.
bool enter_private_network();

}  // namespace brisel::test
