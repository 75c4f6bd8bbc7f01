/*
 * Turns the counts GoogleTest keeps of a finished run into the exit status of the program, and
 * names the skipped tests on standard error when they make the run fail. It must be called after
 * the tests have run, as the counts come from the global `UnitTest`.
 */
#include "support_code/test_status.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace brisel::test {
namespace {

// An empty value, `0` and `false` count as not set; the comparison is exact, so `False` counts as
// set.
bool in_ci() {
  const char* value = std::getenv("CI");
  if (value == nullptr) return false;
  const std::string_view ci(value);
  return !ci.empty() && ci != "0" && ci != "false";
}

void list_skipped(const ::testing::UnitTest& unit) {
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const auto& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const auto& test = *suite.GetTestInfo(t);
      if (test.should_run() && test.result()->Skipped()) {
        std::cerr << "  " << suite.name() << "." << test.name() << "\n";
      }
    }
  }
}

}  // namespace

int run_status(int status, WhenAllSkip when_all_skip) {
  if (GTEST_FLAG_GET(list_tests) || status != 0) {
    return status;
  }
  const auto& unit = *::testing::UnitTest::GetInstance();
  const int skipped = unit.skipped_test_count();
  const int ran = unit.successful_test_count() + unit.failed_test_count();
  if (ran == 0 && skipped == 0) {
    std::cerr << "No test ran: none matches the filter \"" << GTEST_FLAG_GET(filter) << "\".\n";
    return 1;
  }
  // Comes before the all-skipped case, so with CI set a run of skipped tests alone returns 1, not
  // `skipped_status`.
  if (skipped > 0 && in_ci()) {
    std::cerr << skipped << " skipped with CI set, where everything the tests need is installed:\n";
    list_skipped(unit);
    return 1;
  }
  if (ran == 0) {
    if (when_all_skip == WhenAllSkip::failed) {
      std::cerr << "Every test skipped, so nothing was tested:\n";
      list_skipped(unit);
      return 1;
    }
    return skipped_status;
  }
  return 0;
}

}  // namespace brisel::test
