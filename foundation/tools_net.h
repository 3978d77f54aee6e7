// tools_net.h
//
// The wizard's small network helpers: starting a UDP listener on the first free port of a
// range, IPv4 addresses between four bytes and dotted text, comparing dotted version numbers,
// and an HTTP GET that fails on error statuses (the other GET, TTools::HttpGet, does not).
// `TTools_Net` is a namespace-like class that is never instantiated.
//
// Stateless; called on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/convert.h"

namespace platform::net {
class UdpListener;
}

class TTools_Net {
 public:
  TTools_Net() = delete;

  // Finds the first port from `StartPort` (up to 1000 ports) that a test socket can bind
  // without SO_REUSEADDR, then starts `Server` on the first port from there that works (up to
  // 1000 more). False, with every error swallowed, when none does.
  static bool BindUdpServer(platform::net::UdpListener& Server, uint16_t StartPort);
  // The four bytes at `Addr` (network order, as on the wire) as dotted decimal text.
  static std::string IPToStr(const uint8_t* Addr);
  // Parses dotted text into four bytes at `Addr`. Raises EConvertError when a part is missing,
  // not an integer, or outside 0..255; `Addr` is then left unchanged. Text after a fourth "."
  // is ignored.
  static void StrToIP(std::string_view S, uint8_t* Addr);
  // Compares dotted numbers part by part numerically (non-numeric parts count 0): -1, 0 or 1.
  // With different numbers of parts, the texts compare without regard to ASCII case.
  static int CompareVersion(std::string_view A, std::string_view B);
  // GETs `Url` with connect and read time-outs of `Timeout` ms, Basic authorization when `User`
  // is not empty. True with the whole body in `Content` on a 2xx answer; false, with `Content`
  // unchanged, on any failure or error status.
  static bool GetUrl(const std::string& Url, std::string& Content, int Timeout,
                     const std::string& User, const std::string& Pwd);

  // How many ports each of BindUdpServer's two searches tries.
  static constexpr int kPortRange = 1000;
};
