// The main of every test binary without a user interface.
#include <gtest/gtest.h>

#include "platform/os/thread_check.h"
#include "testing/mains/harness.h"

int main(int argc, char** argv) {
  platform::os::MarkMainThread();
  testing_harness::SetUpEnvironment(ZV_SOURCE_DIR, ZV_BINARY_DIR);
  testing::InitGoogleTest(&argc, argv);
  testing_harness::SetUp();
  return RUN_ALL_TESTS();
}
