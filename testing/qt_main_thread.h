// qt_main_thread.h
//
// The program's Qt main-thread dispatcher, for tests of the layers that take the hand-over as
// an injected platform::net::MainThreadHook (wizard/camera, wizard/discovery) and check it
// against the real event loop. For test binaries that link Qt (testing_qt_main, platform_ui).
#pragma once

#include "platform/ui/main_thread.h"

namespace testutil {

using QtMainThreadHook = platform::ui::QtMainThreadHook;

// Handles the events that are waiting, as the program's long waits do.
inline void ProcessMessages() { platform::ui::ProcessMessages(); }

}  // namespace testutil
