/*
 * Builds the command from the script's path in the source tree and the page's path.
 */
#include "support_code/sign_in_browser.hpp"
#include "build_paths.hpp"

namespace brisel::test {

std::vector<std::string> clicking_browser(const std::filesystem::path& page) {
  return {std::string(BRISEL_SOURCE_DIR) + "/tests/support_code/click_sign_in.sh", page.string()};
}

}  // namespace brisel::test
