#pragma once

#include <string>
#include <string_view>

namespace brisel::backend {

// A value made fit to stand as one segment of a request path: every byte other than the
// unreserved characters (A-Z a-z 0-9 - . _ ~) is percent-encoded, so a value from the service
// can neither add segments ("/", "..") nor start a query or a fragment.
std::string escape_path_segment(std::string_view value);

}  // namespace brisel::backend
