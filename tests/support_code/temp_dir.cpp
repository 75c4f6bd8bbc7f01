#include "support_code/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace brisel::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brisel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace brisel::test
