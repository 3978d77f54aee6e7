// qt_pump.h
//
// The wait of tests that run the Qt event loop on their own thread: pumps pending events until
// a state is reached or the time is up. For test binaries that link Qt (testing_qt_main).
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace testutil {

// Runs the event loop until `done` holds (true) or `timeout_ms` passed (false).
inline bool PumpQtUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testutil
