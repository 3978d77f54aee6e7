// The exported C functions of libzelvio.so. Their implementations live in the player_api
// library; this file anchors the shared object and sets it up when it is loaded. Exports are
// listed in zelvio.map.
#include <cstdlib>
#include <cstring>

#include "platform/net/net_settings.h"

namespace {

// The library carries its own copy of the network settings, which a host's settings never
// reach: ZELVIO_LOOPBACK_GUARD=1 turns on the library's own loopback guard, so a test of a
// host program aborts on any send outside 127.0.0.0/8.
[[maybe_unused]] const bool g_guard_set_up = [] {
  const char* value = std::getenv("ZELVIO_LOOPBACK_GUARD");
  if (value != nullptr && std::strcmp(value, "1") == 0) platform::net::EnableLoopbackGuard();
  return true;
}();

}  // namespace
