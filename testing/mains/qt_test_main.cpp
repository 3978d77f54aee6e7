// The main of test binaries that need a QApplication (run with QT_QPA_PLATFORM=offscreen).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/os/thread_check.h"
#include "testing/mains/harness.h"

int main(int argc, char** argv) {
  testing_harness::SetUpEnvironment(ZV_SOURCE_DIR, ZV_BINARY_DIR);
  QApplication app(argc, argv);
  platform::os::MarkMainThread();
  testing::InitGoogleTest(&argc, argv);
  testing_harness::SetUp();
  return RUN_ALL_TESTS();
}
