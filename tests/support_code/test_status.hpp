#pragma once

namespace brisel::test {

// The exit status CTest records as "skipped" (the tests' SKIP_RETURN_CODE).
inline constexpr int skipped_status = 77;

enum class WhenAllSkip { skipped, failed };

// The exit status of a test program whose RUN_ALL_TESTS answered `status`. Beyond a failed test,
// a run fails when no test ran because none matched the filter, and, when the CI environment
// variable is set, when any test skipped: everything the tests need is installed there, so a skip
// is a test that did not test. Elsewhere a run whose tests all skipped ends with
// `skipped_status`, or fails with `WhenAllSkip::failed`. Listing the tests changes nothing.
int run_status(int status, WhenAllSkip when_all_skip = WhenAllSkip::skipped);

}  // namespace brisel::test
