// tarn_test_util.h
//
// The "DH" series driver in tests: on free local ports, so tests run side by side, and with
// waits that suit loopback peers.
#pragma once

#include <memory>

#include "platform/net/main_thread_hook.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/camera/tarn_series.h"

namespace testutil {

// A "DH" driver on free local ports. An acknowledgement ends a wait at once; the 300 ms wait
// is slack for a loaded machine.
inline std::shared_ptr<TTarnSeries> LoopbackTarn(platform::net::MainThreadHook& hook,
                                                 int empty_waits = DhOptions().empty_waits) {
  auto tarn = std::make_shared<TTarnSeries>(hook);
  DhOptions dh;
  dh.search_local_port = 0;
  dh.set_local_port = 0;
  dh.wait_ms = 300;
  dh.empty_waits = empty_waits;
  tarn->set_dh_options(dh);
  return tarn;
}

}  // namespace testutil
