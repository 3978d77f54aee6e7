// search_passes_test_util.h
//
// The network around the search passes in tests: one scripted UDP peer on loopback for each
// fixed destination port the passes send to (mapped in through the port map), and (from
// wizard/camera/tarn_test_util.h) a "DH" driver whose local ports are free ones, so tests run
// side by side.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/net/net_settings.h"
#include "platform/net/udp_listener.h"
#include "testing/udp_peer.h"
#include "wizard/camera/tarn_test_util.h"

namespace testutil {

class CameraPeers {
 public:
  // Starts every peer on a free port and maps its production port to it. False on failure.
  bool Start() {
    for (auto& [production, peer] : all) {
      if (peer->Start(0) == 0) return false;
      platform::net::MapPort(production, peer->port());
    }
    return true;
  }
  void Stop() {
    for (auto& entry : all) entry.second->Stop();
    platform::net::ClearPortMap();
  }
  void ClearReceived() {
    for (auto& entry : all) entry.second->ClearReceived();
  }
  size_t TotalReceived() const {
    size_t n = 0;
    for (const auto& entry : all) n += entry.second->Received().size();
    return n;
  }

  fakes::UdpPeer moi;    // 10000: MO_I and IMAGIA
  fakes::UdpPeer sq610;  // 4000
  fakes::UdpPeer uisp;   // 10139
  fakes::UdpPeer ctp;    // 7999
  fakes::UdpPeer bin;    // 6801
  fakes::UdpPeer dh;     // 8600
  std::pair<uint16_t, fakes::UdpPeer*> all[6] = {{10000, &moi}, {4000, &sq610}, {10139, &uisp},
                                                 {7999, &ctp},  {6801, &bin},   {8600, &dh}};
};

}  // namespace testutil
