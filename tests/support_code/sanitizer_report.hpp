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
// frame pointers) and name no code of ours. The price: a block of ours that a system library
// allocated for us (GLib's allocator, an object of GTK's) has a stack that stops there too, and
// is not told from theirs. A leak's lines end at its summary or at the next report's first line:
// an error printed in the middle of a leak, or one that ended the process before the leak's
// summary, is still found.
std::optional<std::string> first_sanitizer_report(const std::vector<std::string>& lines);

}  // namespace brisel::test
