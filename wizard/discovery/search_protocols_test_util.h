// search_protocols_test_util.h
//
// What the discovery protocol tests share: datagrams a camera of the 0x10 protocol sends, and a
// main-thread hook that runs the listener's deliveries on its receive thread.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/udp_listener.h"
#include "testing/main_thread_hooks.h"
#include "wizard/discovery/search_protocols.h"

namespace testutil {

// Tests have no event loop: deliveries run where they arrive, one at a time.
using fakes::InlineHook;

// A greeting 0x8F01 of 140 bytes: word 0x0077, a counting pattern from offset 8 on.
inline ByteVector BinHello() {
  ByteVector out(140, 0);
  const uint8_t header[] = {0x10, 0x10, 0x01, 0x8F, 0x77, 0x00, 132, 0};
  std::memcpy(out.data(), header, sizeof header);
  for (size_t i = 8; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

// A description 0x8F12 (word 0xCDAB) with the device block of `record`, `mode_byte` at block
// offset 103, and `version` with its NUL at 136.
inline ByteVector BinDevice(const TDevInfo& record, uint8_t mode_byte, std::string_view version) {
  ByteVector out = {0x10, 0x10, 0x12, 0x8F, 0xAB, 0xCD, 0, 0};
  const ByteVector block = BinDeviceBlock(record, mode_byte);
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), version.begin(), version.end());
  out.push_back(0);
  out[6] = static_cast<uint8_t>((out.size() - 8) & 0xFF);
  out[7] = static_cast<uint8_t>((out.size() - 8) >> 8);
  return out;
}

// A DDNS description 0x8F0F for MAC 00 1A 2B 3C 4D 5E; ends with the password's NUL.
inline ByteVector BinDdns(std::string_view server, std::string_view id, std::string_view pwd) {
  ByteVector out(336 + pwd.size() + 1, 0);
  const uint8_t header[] = {0x10, 0x10, 0x0F, 0x8F, 0, 0, 0, 0};
  std::memcpy(out.data(), header, sizeof header);
  const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(out.data() + 96, mac, sizeof mac);
  std::memcpy(out.data() + 142, server.data(), std::min<size_t>(server.size(), 130));
  std::memcpy(out.data() + 272, id.data(), std::min<size_t>(id.size(), 64));
  std::memcpy(out.data() + 336, pwd.data(), pwd.size());
  return out;
}

}  // namespace testutil
