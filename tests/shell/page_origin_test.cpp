/*
 * Checks which URIs count as the program's own pages, by running a table of accepted and refused
 * ones through a single predicate.
 */
#include "shell/page_origin.hpp"

#include <gtest/gtest.h>

namespace brisel::shell {
namespace {

TEST(PageOrigin, OnlyTheProgramsSchemeAndHostAreOwnPages) {
  struct Case {
    const char* uri;
    bool own;
  };
  // After the exact scheme and host, an own URI may only end or go on with a slash, question mark
  // or hash. A dot, colon, at sign or further letter there makes it a different authority, and a
  // scheme in capitals is refused.
  const Case cases[] = {
      {"brisel://localhost", true},
      {"brisel://localhost/", true},
      {"brisel://localhost/index.html", true},
      {"brisel://localhost/overlay.html?x=1#top", true},
      {"brisel://localhost?x", true},
      {"brisel://localhost#top", true},
      {"brisel://localhost.example.com/", false},
      {"brisel://localhost:8080/", false},
      {"brisel://localhost@evil.example/", false},
      {"brisel://localhostx/", false},
      {"brisel://other/index.html", false},
      {"BRISEL://localhost/", false},
      {"brisel:/localhost/", false},
      {"https://localhost/", false},
      {"http://brisel://localhost/", false},
      {"about:blank", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page_uri(c.uri), c.own) << c.uri;
  }
}

}  // namespace
}  // namespace brisel::shell
