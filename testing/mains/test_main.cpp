// The main of every test binary without a user interface.
#include <gtest/gtest.h>

#include "testing/mains/harness.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing_harness::SetUp();
  return RUN_ALL_TESTS();
}
