// search_protocols.h
//
// Three camera families that are found and configured over UDP broadcast with protocols of their
// own: the fixed-layout MO_I protocol (kind 2), CTP/1.0 as text over UDP (kind 5) and the
// fixed-layout protocol whose datagrams begin with 0x10 0x10 (kind 8). For each: the search
// datagram, the reply parser that fills a TDevInfo and the set datagram; for the 0x10 protocol
// also the answers the wizard sends while a camera describes itself. Plus the small conversions
// that these and the probe-only protocols share.
//
// Builders and parsers are pure: they take (bytes, length), never read past it and treat missing
// bytes as zero. The senders take one of the search passes' UDP listeners and broadcast through
// it (to platform::net::BroadcastAddress(), the port mapped by DestinationPort), so the camera's
// answer returns to that listener.
//
// Set builders refuse values that would change a datagram's meaning (CR or LF in a CTP value,
// NUL in any text, an address text that is not dotted IPv4) by raising EProtocolInput before
// anything is sent.
//
// Names travel in the program's 8-bit text code page, which the caller passes in (the search
// passes ask their injected source at each reply); without one, Western (1252).
//
// Stateless; the senders run on the thread that owns the listener (the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/camera/dev_info.h"

namespace platform::net {
class UdpListener;
}

using ByteVector = std::vector<uint8_t>;

// The code page of the texts when the caller names none.
inline constexpr int kSearchTextCodePage = 1252;

// A value that may not go into a datagram as it stands; raised by the set builders.
class EProtocolInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A set datagram the listener could not send; raised by the set senders.
class ESendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Shared conversions ----

// Reads `count` bytes from `text`, two hex digits a byte (either case). A missing pair, or a
// character that is not a hex digit, counts as 0.
void HexTextToBytes(std::string_view text, uint8_t* bytes, int count);
// Six bytes as 12 upper-case hex digits without separators.
std::string MacToHexText(const uint8_t mac[6]);
// Seven bytes as 14 upper-case hex digits.
std::string IdToHexText(const uint8_t id[7]);
// The text cut into pairs counted from its end and joined by ":" (001a2b3c4d5e gives
// 00:1a:2b:3c:4d:5e; of an odd length the first character is dropped).
std::string MacWithColons(std::string_view mac);
// The value of the first line that is `key` followed by a blank (the rest of the line after
// the blank) or `key` alone (empty value). False when no line has the key. Case-sensitive.
bool CtpOption(std::string_view key, const std::vector<std::string>& lines, std::string& value);
// True when `text` is four decimal numbers 0..255 joined by "." and nothing else.
bool IsDottedAddress(std::string_view text);

// Raises EProtocolInput when `value` holds a NUL byte or one of `forbidden`. `what` names the
// field in the message.
void RefuseBytes(std::string_view what, std::string_view value, std::string_view forbidden = {});
// Raises EProtocolInput unless `value` is empty or a dotted address.
void RefuseNonAddress(std::string_view what, std::string_view value);

// ---- MO_I (kind 2) ----

inline constexpr size_t kMoiHeaderSize = 23;
inline constexpr size_t kMoiReplyBufferSize = 279;
inline constexpr size_t kMoiSetSize = 84;

// The 27-byte search: opcode 0, body 00 00 00 01.
ByteVector MoiSearchDatagram();
// The 84-byte set from `settings` (Mac as the device ID, IP, NetMask, Gateway, Dns1, HttpPort)
// and the credentials, each text cut to 13 bytes. Raises EConvertError for an address text that
// is no dotted address and EProtocolInput for a text holding a NUL.
ByteVector MoiSetDatagram(const TDevInfo& settings, std::string_view user,
                          std::string_view password);
// Fills `record` as kind 2 from a reply of opcode 1 with body length 64, 65 or 195 (at most 279
// bytes are read). False, with `record` untouched, for anything else.
bool ParseMoiReply(const uint8_t* data, size_t length, TDevInfo& record,
                   int code_page = kSearchTextCodePage);

// ---- CTP/1.0 over UDP (kind 5) ----

// "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n".
std::string CtpSearchText();
// "CMD setip CTP/1.0" with its Content-Length and the option lines of `settings`, the IP of
// `current` after "-interface" and `password` (the user is not sent). Raises EProtocolInput for
// a value holding CR, LF or NUL, or an address text that is neither empty nor dotted.
std::string CtpSetText(const TDevInfo& current, const TDevInfo& settings,
                       std::string_view password);
// Fills `record` as kind 5 from the reply text; a missing key leaves its field empty. Always
// true.
bool ParseCtpReply(const uint8_t* data, size_t length, TDevInfo& record);

// ---- The 0x10 0x10 protocol (kind 8) ----

namespace BinType {
inline constexpr uint16_t kSearch = 0x0F01;
inline constexpr uint16_t kHello = 0x8F01;
inline constexpr uint16_t kHelloAnswer = 0x0F12;
inline constexpr uint16_t kDevice = 0x8F12;
inline constexpr uint16_t kDeviceAnswer = 0x0F0F;
inline constexpr uint16_t kDdns = 0x8F0F;
inline constexpr uint16_t kSet = 0x0F02;
}  // namespace BinType

inline constexpr size_t kBinHeaderSize = 8;
inline constexpr size_t kDeviceBlockSize = 128;

// The type at offset 2 of a datagram that begins with 0x10 0x10; 0 for any other datagram.
uint16_t BinDatagramType(const uint8_t* data, size_t length);
// The 8-byte search 10 10 01 0F 00 00 00 00.
ByteVector BinSearchDatagram();
// The 128-byte device block of `record` with `mode_byte` at 103; the name is written in UTF-8
// (at most 23 bytes, whole characters). Raises EProtocolInput for a text holding a NUL.
ByteVector BinDeviceBlock(const TDevInfo& record, uint8_t mode_byte,
                          int code_page = kSearchTextCodePage);
// The 264-byte set: header, block of `current` (its mode as stored), block of `settings` (0 for
// static, else 1). Raises EProtocolInput for a text holding a NUL, or a new address text that is
// neither empty nor dotted.
ByteVector BinSetDatagram(const TDevInfo& current, const TDevInfo& settings,
                          int code_page = kSearchTextCodePage);
// The 136-byte answer 0x0F12 to a greeting 0x8F01; empty for any other datagram.
ByteVector BinHelloAnswer(const uint8_t* data, size_t length);
// Fills `record` as kind 8 from a description 0x8F12 and stores the 136-byte answer 0x0F0F in
// `answer`. False, with both untouched, for any other datagram.
bool ParseBinDevice(const uint8_t* data, size_t length, TDevInfo& record, ByteVector& answer,
                    int code_page = kSearchTextCodePage);

// The four texts of a DDNS description 0x8F0F.
struct TBinDdns {
  std::string Mac;  // 12 upper-case hex digits
  std::string DdnsServer;
  std::string DdnsId;
  std::string DdnsPwd;
};
// False for any datagram but 0x8F0F.
bool ParseBinDdns(const uint8_t* data, size_t length, TBinDdns& ddns);

// ---- Senders ----

// The searches swallow send errors and report success.
bool SearchMoi(uint16_t port, platform::net::UdpListener& listener);
bool SearchCtp(uint16_t port, platform::net::UdpListener& listener);
bool SearchBin(uint16_t port, platform::net::UdpListener& listener);
// The sets report success once the datagram is handed to the listener. A refused value, an
// address conversion error or a send error reaches the caller as an exception
// (EProtocolInput, EConvertError, ESendError); nothing is sent then.
bool SetIpMoi(platform::net::UdpListener& listener, const TDevInfo& current,
              const TDevInfo& settings, std::string_view user, std::string_view password);
bool SetIpCtp(platform::net::UdpListener& listener, const TDevInfo& current,
              const TDevInfo& settings, std::string_view user, std::string_view password);
bool SetIpBin(platform::net::UdpListener& listener, uint16_t port, const TDevInfo& current,
              const TDevInfo& settings, int code_page = kSearchTextCodePage);
// Sends the 0x0F12 answer when the datagram is a greeting 0x8F01 (a send error is swallowed)
// and returns true; false for any other datagram.
bool AnswerBinHello(const uint8_t* data, size_t length, platform::net::UdpListener& listener,
                    uint16_t port);
// ParseBinDevice above, and the answer broadcast through `listener` to `port` (a send error is
// swallowed).
bool ParseBinDevice(const uint8_t* data, size_t length, TDevInfo& record,
                    platform::net::UdpListener& listener, uint16_t port,
                    int code_page = kSearchTextCodePage);

// Fixed destination ports of these protocols.
inline constexpr uint16_t kMoiPort = 10000;
inline constexpr uint16_t kCtpPort = 7999;
inline constexpr uint16_t kBinPort = 6801;
