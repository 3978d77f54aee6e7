// The main of every test binary without a user interface.
#include <gtest/gtest.h>

#include "testing/mains/harness.h"

int main(int argc, char** argv) {
  testing_harness::SetUpEnvironment(ZV_SOURCE_DIR, ZV_BINARY_DIR);
  testing::InitGoogleTest(&argc, argv);
  testing_harness::SetUp();
  return RUN_ALL_TESTS();
}
