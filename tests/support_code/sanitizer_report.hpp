#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brisel::test {

// The first report in a sanitizer build's output (its lines) of a fault of the program's own,
// from its first line on (up to about 6,000 characters), or nothing. An error ends the program
// and a data race does not; a leak is reported as the program exits, and counts only when some
// frame of a leaked block's stack is the program's: the accessibility bridge and D-Bus keep
// blocks until the process ends, whose stacks stop inside the system's libraries (built without
// frame pointers) and name no code of ours.
std::optional<std::string> first_sanitizer_report(const std::vector<std::string>& lines);

}  // namespace brisel::test
