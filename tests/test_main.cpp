// The main of the unit test program: GoogleTest's, with the run's exit status from run_status.
#include <gtest/gtest.h>

#include "support_code/test_status.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return brisel::test::run_status(RUN_ALL_TESTS());
}
