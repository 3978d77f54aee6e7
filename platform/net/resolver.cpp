/*
 * Resolves a host to dotted IPv4 strings: empty input gives nothing, a strict dotted address comes
 * back as itself, and any other text goes to the installed Resolver or, when none is set, to
 * getaddrinfo. The installed function is copied out under the mutex and called after unlocking, so
 * a slow resolver, or one that itself calls SetResolver, never holds the lock.
 */
#include "platform/net/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

#include "platform/os/mutex.h"

namespace platform::net {
namespace {

platform::os::Mutex g_mutex;
Resolver g_resolver GUARDED_BY(g_mutex);

std::vector<std::string> SystemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) == nullptr) continue;
    bool seen = false;
    // Keeps one copy of each address in first-seen order.
    for (const auto& s : out) seen = seen || s == text;
    if (!seen) out.emplace_back(text);
  }
  freeaddrinfo(list);
  return out;
}

}  // namespace

bool IsDottedIpv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

std::vector<std::string> ResolveHost(const std::string& host) {
  if (host.empty()) return {};
  if (IsDottedIpv4(host)) return {host};
  Resolver resolver;
  {
    platform::os::MutexLock lock(g_mutex);
    resolver = g_resolver;
  }
  return resolver ? resolver(host) : SystemResolve(host);
}

void SetResolver(Resolver resolver) {
  platform::os::MutexLock lock(g_mutex);
  g_resolver = std::move(resolver);
}

}  // namespace platform::net
