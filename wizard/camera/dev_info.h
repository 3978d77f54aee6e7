// dev_info.h
//
// The wizard's device record: one camera that a discovery protocol found. A plain value type;
// copies are independent (the raw reply is an owned byte vector, so a copied record can never
// free it twice). All texts are 8-bit strings, empty when not set. A record no parser filled
// has Kind -1 and never enters the device list.
//
// Also the MAC text helpers that every discovery protocol shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TDevInfo {
  int32_t SubType = 0;      // protocol sub-type; the IMAGIA set command requires 2
  int32_t Kind = -1;        // protocol and series kind (see KindToSeries); -1 = not filled
  std::string Mac;          // MAC text exactly as the protocol delivers it: the list key
  std::string MacNorm;      // NormalizeMac(Mac)
  std::string SerialNo;
  std::string DevName;
  std::string Version;
  std::string IP;
  std::string NetMask;
  std::string Gateway;
  std::string LibText;      // the outside search library's text between gateway and DNS
  uint8_t DnsGiven = 0;     // 1 when the DNS servers are to be written
  std::string Dns1;
  std::string Dns2;
  uint16_t HttpPort = 0;
  uint16_t DataPort = 0;
  uint16_t LibPort = 0;     // third port of the outside search library
  uint8_t IPMode = 0;       // 0 PPPoE, 1 DHCP, 2 static
  uint8_t DhFlag = 0;       // 1 for records made from a "DH" reply
  std::string DdnsId;
  std::string DdnsPwd;
  std::string DdnsServer;
  std::string DdnsText2;
  int32_t DdnsPort = 0;
  int32_t UispFlagA = 0;
  int32_t OuterPort = 0;    // 1 = the outer address carries the HTTP port
  int32_t UispFlagB = 0;
  int32_t UispFlagC = 0;
  int32_t UispFlagD = 0;
  std::string Reserved1;
  std::string Reserved2;
  std::string User;
  std::string Password;
  int32_t LibValue = 0;
  int32_t TTL = 0;          // remaining lifetime in list ticks of one second
  std::vector<uint8_t> RawReply;  // raw reply the uisp set command is built on (520 bytes)
  uint16_t DeviceWord = 0;  // word at offset 94 of the 0x10 device block, sent back unchanged

  bool operator==(const TDevInfo&) const = default;
};

// Protocol kinds of TDevInfo::Kind.
namespace DevKind {
inline constexpr int32_t kNone = -1;
inline constexpr int32_t kSq610 = 0;
inline constexpr int32_t kImagia = 1;
inline constexpr int32_t kMoi = 2;
inline constexpr int32_t kUisp = 3;
inline constexpr int32_t kLibrary = 4;  // the outside search library
inline constexpr int32_t kCtp = 5;
inline constexpr int32_t kBin = 8;      // the 0x10 0x10 protocol
inline constexpr int32_t kDh = 9;
}  // namespace DevKind

// The short series code shown in the list's first column and on the easy pages: kinds 0 and 5
// share one, kinds 4 and 8 share one, kinds 1, 2, 3, 9 (and 6, 7, 999) have their own; any
// other kind gives "".
std::string KindToSeries(int32_t kind);

// What a record costs while it waits in a hand-over queue: the record and its texts.
size_t DeliveryBytes(const TDevInfo& record);

// Six bytes as upper-case hex pairs joined by ":" (17 characters).
std::string MacBytesToText(const uint8_t bytes[6]);
// Reads `text` two characters at a time as hex bytes into bytes[0..last_index] while characters
// remain. False at the first pair that is not hex (bytes written so far stay).
bool MacTextToBytes(std::string_view text, uint8_t* bytes, int last_index);
// Removes every "-" and ":", turns every blank into "0", upper-cases ("00-1a-2b 3c:4d" gives
// "001A2B03C4D").
std::string NormalizeMac(std::string_view text);
