// net_settings.h
//
// Where the programs send to, as settings, and the loopback guard of the test harness.
//
// Production code broadcasts to 255.255.255.255 and to the fixed ports the protocols name.
// Every such destination is looked up here at the moment of sending, so a test (or a user
// trying the programs against the camera simulator) can point the broadcast target at
// 127.0.0.1 and move a fixed port elsewhere. The program's environment variable for the target
// (QUORVIN_BROADCAST, ZELVIO_BROADCAST) is read by LoadBroadcastFromEnvironment.
//
// The loopback guard, once on, makes every send of this layer to an address outside
// 127.0.0.0/8 fail loudly: the process prints the destination and aborts. Every test main turns
// it on before any test runs.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::net {

// The dotted address broadcasts go to ("255.255.255.255" unless set).
std::string BroadcastAddress();
void SetBroadcastAddress(std::string dotted);
// Sets the target from the named environment variable when it holds a dotted IPv4 address;
// another non-empty value is reported (ReportIgnoredAddress) and the target stays as it was.
void LoadBroadcastFromEnvironment(const char* variable);
// Tells on standard error, in one line, that `variable` holds `value`, which is no address of
// the `form` it takes, and that `instead` is used. A value is told once, not again while the
// variable holds it.
void ReportIgnoredAddress(std::string_view variable, std::string_view value, std::string_view form,
                          std::string_view instead);

// The port to use for a fixed destination port of a protocol: `production` unless a test
// mapped it elsewhere with MapPort.
uint16_t DestinationPort(uint16_t production);
void MapPort(uint16_t production, uint16_t actual);
void ClearPortMap();

// The loopback guard (see above).
void EnableLoopbackGuard();
bool LoopbackGuardEnabled();
// Aborts the process when the guard is on and `ipv4_host_order` is outside 127.0.0.0/8.
// Every send path of this layer calls it; code that sends through its own socket calls it too.
void CheckDestination(uint32_t ipv4_host_order, uint16_t port);
// The same for a dotted address or host name as given to a connect or an HTTP request.
void CheckDestination(std::string_view host, uint16_t port);

}  // namespace platform::net
