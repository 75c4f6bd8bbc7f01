#pragma once

#include <string>
#include <string_view>

namespace brisel::support {

// A random (version 4) UUID: 36 lower-case hexadecimal digits and hyphens, 8-4-4-4-12.
std::string new_uuid_v4();

// True exactly for text of the form 8-4-4-4-12 hexadecimal digits (either case). Only such
// text may become part of a file name.
bool is_uuid(std::string_view text);

}  // namespace brisel::support
