#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brisel::test {

// The browser of the sign-in tests (click_sign_in.sh beside this file; it needs curl): with the
// sign-in page's URL appended as its last argument, it opens the page, clicks its one button,
// follows the answer to the program's callback and writes the page it ends on to `page`.
std::vector<std::string> clicking_browser(const std::filesystem::path& page);

}  // namespace brisel::test
