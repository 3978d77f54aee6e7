// resolver.h
//
// Host name to IPv4 addresses, through getaddrinfo behind a replaceable function, so tests
// never reach DNS. A dotted address resolves to itself without a lookup.
//
// Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::net {

// Dotted IPv4 addresses for `host`, in the order the resolver gave them; empty on failure.
std::vector<std::string> ResolveHost(const std::string& host);

using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
// Replaces the lookup of names that are not dotted addresses; an empty function restores
// getaddrinfo. The test main installs one that knows only "localhost".
void SetResolver(Resolver resolver);

// True when `text` is a strict dotted IPv4 address ("a.b.c.d", each 0..255, inet_pton).
bool IsDottedIpv4(const std::string& text);

}  // namespace platform::net
