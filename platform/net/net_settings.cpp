#include "platform/net/net_settings.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/os/mutex.h"

namespace platform::net {
namespace {

platform::os::Mutex g_mutex;
std::string g_broadcast GUARDED_BY(g_mutex) = "255.255.255.255";
// Only ports a test mapped have entries; a missing key means the production port is used
// unchanged.
std::map<uint16_t, uint16_t> g_ports GUARDED_BY(g_mutex);
// The value last told for each variable: told once, not at every read.
std::map<std::string, std::string> g_reported GUARDED_BY(g_mutex);
// Atomic so send paths on any thread read it without g_mutex; nothing here clears it once set.
std::atomic<bool> g_guard{false};

bool IsLoopback(uint32_t ipv4_host_order) { return (ipv4_host_order >> 24) == 127; }

// Prints the destination and port, then aborts; being noreturn, callers need no path after it.
[[noreturn]] void FailGuard(const std::string& where, uint16_t port) {
  std::fprintf(stderr, "LOOPBACK GUARD: a test tried to send to %s port %u, outside 127.0.0.0/8\n",
               where.c_str(), port);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

std::string BroadcastAddress() {
  platform::os::MutexLock lock(g_mutex);
  return g_broadcast;
}

void SetBroadcastAddress(std::string dotted) {
  platform::os::MutexLock lock(g_mutex);
  g_broadcast = std::move(dotted);
}

void LoadBroadcastFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] == '\0') return;
  in_addr addr{};
  if (inet_pton(AF_INET, value, &addr) == 1) {
    SetBroadcastAddress(value);
  } else {
    ReportIgnoredAddress(variable, value, "a.b.c.d", BroadcastAddress());
  }
}

void ReportIgnoredAddress(std::string_view variable, std::string_view value, std::string_view form,
                          std::string_view instead) {
  {
    platform::os::MutexLock lock(g_mutex);
    // Keyed by variable, so a repeat of the value last told for it returns here silently, while a
    // different value replaces it and is told.
    std::string& last = g_reported[std::string(variable)];
    if (last == value) return;
    last = std::string(value);
  }
  // The value as typed, with what a terminal would act on written as escapes.
  std::string shown;
  for (unsigned char c : value) {
    // Control bytes, DEL, the double quote and backslash become \xHH, so the value cannot break
    // the quoted form or act on a terminal: ESC prints as \x1B, a newline as \x0A.
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  const std::string line = std::string(variable) + "=\"" + shown +
                           "\" is ignored: not an IPv4 address (" + std::string(form) +
                           "); using " + std::string(instead) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

uint16_t DestinationPort(uint16_t production) {
  platform::os::MutexLock lock(g_mutex);
  auto it = g_ports.find(production);
  return it == g_ports.end() ? production : it->second;
}

void MapPort(uint16_t production, uint16_t actual) {
  platform::os::MutexLock lock(g_mutex);
  g_ports[production] = actual;
}

void ClearPortMap() {
  platform::os::MutexLock lock(g_mutex);
  g_ports.clear();
}

void EnableLoopbackGuard() { g_guard = true; }

bool LoopbackGuardEnabled() { return g_guard; }

void CheckDestination(uint32_t ipv4_host_order, uint16_t port) {
  // A loopback address or a disabled guard returns at once; otherwise the address is turned back
  // into dotted text only for the message.
  if (!g_guard || IsLoopback(ipv4_host_order)) return;
  in_addr addr{};
  addr.s_addr = htonl(ipv4_host_order);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  FailGuard(text, port);
}

void CheckDestination(std::string_view host, uint16_t port) {
  if (!g_guard) return;
  std::string h(host);
  // Compared exactly, so "localhost" is the only name let through; any other spelling aborts.
  if (h == "localhost") return;
  in_addr addr{};
  if (inet_pton(AF_INET, h.c_str(), &addr) == 1) {
    CheckDestination(ntohl(addr.s_addr), port);
    return;
  }
  // A name: only loopback names may be used under the guard.
  FailGuard(h, port);
}

}  // namespace platform::net
