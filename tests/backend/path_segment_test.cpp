/*
 * Checks that escape_path_segment percent-encodes, byte by byte, whatever could end or alter a URL
 * path segment.
 */
#include "backend/path_segment.hpp"

#include <gtest/gtest.h>

namespace brisel::backend {
namespace {

TEST(PathSegmentTest, OnlyUnreservedCharactersStayAsTheyAre) {
  // A value that is just "." or ".." would act as a dot segment, so it is escaped; "..." has no
  // such meaning.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"dev-session-1", "dev-session-1"},
      {"A.z_0~9", "A.z_0~9"},
      {"a/b", "a%2Fb"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"x?y#z", "x%3Fy%23z"},
      {"50% off", "50%25%20off"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(escape_path_segment(value), escaped) << value;
  }
}

}  // namespace
}  // namespace brisel::backend
