/*
 * Builds, parses and broadcasts the datagrams of three camera discovery protocols: a binary one
 * with an "MO_I" header, the text CTP/1.0, and a binary one whose datagrams begin 0x10 0x10. The
 * protocol_wire readers take fixed offsets and read bytes past the end as zero, and the writers
 * fill pre-sized, zeroed buffers. Parsers fill a TDevInfo record. Builders check their input first
 * and throw EProtocolInput before any byte is sent. Search senders return true whatever the send
 * result, set senders throw ESendError on a failed send, and a 0x10 hello or device datagram gets
 * an answer built from its own bytes.
 */
#include "wizard/discovery/search_protocols.h"

#include <algorithm>
#include <cstring>

#include "foundation/tools.h"
#include "foundation/tools_net.h"
#include "platform/net/net_settings.h"
#include "platform/net/udp_listener.h"
#include "platform/os/code_page.h"
#include "wizard/discovery/search_protocols_internal.h"

namespace protocol_wire {

// Bytes past the end read as zero, so every reader below can use offsets from a fixed layout
// without checking the datagram's length first.
uint8_t ByteAt(const uint8_t* data, size_t length, size_t offset) {
  return offset < length ? data[offset] : 0;
}

// Little-endian, so bytes 0x34 0x12 give 0x1234; if the second byte lies past the end, it reads as
// zero.
uint16_t U16Le(const uint8_t* data, size_t length, size_t offset) {
  return static_cast<uint16_t>(ByteAt(data, length, offset) |
                               (ByteAt(data, length, offset + 1) << 8));
}

// Big-endian, so bytes 0x1F 0x90 give 0x1F90, which is 8080.
uint16_t U16Be(const uint8_t* data, size_t length, size_t offset) {
  return static_cast<uint16_t>((ByteAt(data, length, offset) << 8) |
                               ByteAt(data, length, offset + 1));
}

uint32_t U32Le(const uint8_t* data, size_t length, size_t offset) {
  uint32_t value = 0;
  // Starts from the highest byte and shifts each lower one in, so bytes 01 02 03 04 give
  // 0x04030201.
  for (int i = 3; i >= 0; --i) value = (value << 8) | ByteAt(data, length, offset + i);
  return value;
}

// Stops at the first NUL, at the field width or at the datagram end, whichever comes first; an
// offset past the end gives an empty string, and kToEnd means no width limit.
std::string Text(const uint8_t* data, size_t length, size_t offset, size_t width) {
  if (offset >= length) return {};
  // min keeps the read inside the data when offset + width runs past length.
  const size_t end = std::min(length, width == kToEnd ? length : offset + width);
  const uint8_t* begin = data + offset;
  const uint8_t* stop = std::find(begin, data + end, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin));
}

std::string Utf8Text(const uint8_t* data, size_t length, size_t offset, size_t width,
                     int code_page) {
  // The received bytes are converted from UTF-8 into the given code page before they are stored.
  return platform::os::Utf8ToCodePage(Text(data, length, offset, width), code_page);
}

// No bounds check: the caller sizes out so that offset + 1 lies inside it.
void PutU16Le(ByteVector& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU16Be(ByteVector& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value >> 8);
  out[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Text longer than the field is cut to max_chars. No terminator is written, so the zeroed buffer
// supplies it when the text is shorter.
void PutText(ByteVector& out, size_t offset, std::string_view text, size_t max_chars) {
  const size_t n = std::min(text.size(), max_chars);
  std::memcpy(out.data() + offset, text.data(), n);
}

void PutAddress(ByteVector& out, size_t offset, std::string_view dotted) {
  TTools_Net::StrToIP(dotted, out.data() + offset);
}

// Every datagram goes to the broadcast address. The result is the listener's send result, which
// only the set senders act on.
bool SendDatagram(platform::net::UdpListener& listener, uint16_t port, const void* data,
                  size_t size) {
  return listener.SendTo(platform::net::BroadcastAddress(), platform::net::DestinationPort(port),
                         data, size);
}

}  // namespace protocol_wire

using namespace protocol_wire;

// ---- Shared conversions ----

namespace {

// Any character that is not a hex digit counts as 0, so "G1" decodes to 0x01 instead of failing.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Uppercase, two characters per byte: {0x0A, 0xFF} gives "0AFF".
std::string HexText(const uint8_t* bytes, int count) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

// A byte whose digit pair is not fully present becomes zero, so "0A1" with count 2 gives {0x0A,
// 0x00}.
void HexTextToBytes(std::string_view text, uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const size_t pos = static_cast<size_t>(i) * 2;
    if (pos + 1 < text.size()) {
      bytes[i] = static_cast<uint8_t>(HexDigit(text[pos]) * 16 + HexDigit(text[pos + 1]));
    } else {
      bytes[i] = 0;
    }
  }
}

std::string MacToHexText(const uint8_t mac[6]) { return HexText(mac, 6); }

std::string IdToHexText(const uint8_t id[7]) { return HexText(id, 7); }

std::string MacWithColons(std::string_view mac) {
  // An odd length drops the first character, so "A001122" gives "00:11:22", and "001122AABBCC"
  // gives "00:11:22:AA:BB:CC".
  if (mac.size() % 2 == 1) mac.remove_prefix(1);
  std::string out;
  for (size_t i = 0; i < mac.size(); i += 2) {
    if (i > 0) out.push_back(':');
    out.append(mac.substr(i, 2));
  }
  return out;
}

// Takes the first line that is exactly key or starts with key and a blank; value becomes the text
// after the blank, or empty for a bare key. With no match it returns false and leaves value
// untouched.
bool CtpOption(std::string_view key, const std::vector<std::string>& lines, std::string& value) {
  for (const std::string& line : lines) {
    if (line.size() < key.size() || line.compare(0, key.size(), key) != 0) continue;
    // The blank after the key is required, so "-ddns" never takes a "-ddnsuser" line.
    if (line.size() == key.size()) {
      value.clear();
      return true;
    }
    if (line[key.size()] != ' ') continue;
    value = line.substr(key.size() + 1);
    return true;
  }
  return false;
}

bool IsDottedAddress(std::string_view text) {
  int parts = 0;
  size_t pos = 0;
  while (true) {
    size_t digits = 0;
    int number = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      number = number * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255) return false;
    ++parts;
    if (parts == 4) return pos == text.size();
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
  }
}

// The error names the field. The forbidden set is checked only when it is non-empty.
void RefuseBytes(std::string_view what, std::string_view value, std::string_view forbidden) {
  if (value.find('\0') != std::string_view::npos) {
    throw EProtocolInput(std::string(what) + " holds a NUL byte");
  }
  if (!forbidden.empty() && value.find_first_of(forbidden) != std::string_view::npos) {
    throw EProtocolInput(std::string(what) + " holds a character the protocol cannot carry");
  }
}

void RefuseNonAddress(std::string_view what, std::string_view value) {
  // Empty is allowed, so fields that were never set pass through and go out empty.
  if (!value.empty() && !IsDottedAddress(value)) {
    throw EProtocolInput(std::string(what) + " is not a dotted IPv4 address");
  }
}

// ---- MO_I ----

namespace {

// The buffer is zeroed, so header bytes that are never written and any body not filled later stay
// zero.
ByteVector MoiHeader(uint16_t opcode, uint32_t body_length) {
  ByteVector out(kMoiHeaderSize + body_length, 0);
  std::memcpy(out.data(), "MO_I", 4);
  PutU16Le(out, 4, opcode);
  // Body length goes to bytes 15 to 18, little-endian, where ParseMoiReply reads it with U32Le.
  for (int i = 0; i < 4; ++i) out[15 + i] = static_cast<uint8_t>(body_length >> (8 * i));
  return out;
}

std::string DottedFour(const uint8_t* bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace

ByteVector MoiSearchDatagram() {
  ByteVector out = MoiHeader(0, 4);
  out[26] = 1;
  return out;
}

ByteVector MoiSetDatagram(const TDevInfo& settings, std::string_view user,
                          std::string_view password) {
  // The record's Mac string fills the device ID slot at 27. All three texts are cut to 13 bytes.
  RefuseBytes("device ID", settings.Mac);
  RefuseBytes("user", user);
  RefuseBytes("password", password);
  ByteVector out = MoiHeader(2, 61);
  PutText(out, 27, settings.Mac, 13);
  PutText(out, 40, user, 13);
  PutText(out, 53, password, 13);
  PutAddress(out, 66, settings.IP);
  PutAddress(out, 70, settings.NetMask);
  PutAddress(out, 74, settings.Gateway);
  PutAddress(out, 78, settings.Dns1);
  // The port is big-endian, unlike the little-endian opcode and length in the header.
  PutU16Be(out, 82, settings.HttpPort);
  return out;
}

bool ParseMoiReply(const uint8_t* data, size_t length, TDevInfo& record, int code_page) {
  // A zero-filled copy of fixed size, so every offset below lies inside it: a short reply reads
  // zeros and a longer one is cut.
  uint8_t buffer[kMoiReplyBufferSize] = {};
  const size_t n = std::min(length, kMoiReplyBufferSize);
  if (n > 0) std::memcpy(buffer, data, n);
  const size_t size = kMoiReplyBufferSize;

  const uint16_t opcode = U16Le(buffer, size, 4);
  const uint32_t body_length = U32Le(buffer, size, 15);
  // Only opcode 1 with a body length of 64, 65 or 195 is accepted; any other reply leaves the
  // record untouched.
  if (opcode != 1 || (body_length != 64 && body_length != 65 && body_length != 195)) {
    return false;
  }
  record.Kind = DevKind::kMoi;
  // Defaults to 2. Only a 195-byte body can override it: byte 87 equal to 1 gives 1, and anything
  // else gives 2.
  record.IPMode = 2;
  record.Mac = Text(buffer, size, 23, 13);
  record.MacNorm = NormalizeMac(record.Mac);
  record.DevName = Utf8Text(buffer, size, 36, 21, code_page);
  record.IP = TTools_Net::IPToStr(buffer + 57);
  record.NetMask = TTools_Net::IPToStr(buffer + 61);
  record.Gateway = TTools_Net::IPToStr(buffer + 65);
  record.Dns1 = TTools_Net::IPToStr(buffer + 69);
  record.Version = DottedFour(buffer + 77) + ":" + DottedFour(buffer + 81);
  record.HttpPort = U16Be(buffer, size, 85);
  if (body_length >= 195) {
    record.IPMode = buffer[87] == 1 ? 1 : 2;
    record.DdnsServer = Text(buffer, size, 88, 65);
    record.DdnsId = Text(buffer, size, 153, 65);
  }
  return true;
}

// ---- CTP/1.0 over UDP ----

std::string CtpSearchText() { return "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n"; }

std::string CtpSetText(const TDevInfo& current, const TDevInfo& settings,
                       std::string_view password) {
  // A CR or LF would end the option line early and let the rest pose as another option.
  static constexpr std::string_view kLineBreaks = "\r\n";
  // All checks run before the text is built. Free text may not hold line breaks, and every address
  // must be empty or dotted.
  RefuseBytes("serial", settings.SerialNo, kLineBreaks);
  RefuseBytes("password", password, kLineBreaks);
  RefuseBytes("name", settings.DevName, kLineBreaks);
  RefuseBytes("MAC", settings.Mac, kLineBreaks);
  RefuseNonAddress("current IP", current.IP);
  RefuseNonAddress("IP", settings.IP);
  RefuseNonAddress("netmask", settings.NetMask);
  RefuseNonAddress("gateway", settings.Gateway);
  RefuseNonAddress("first DNS", settings.Dns1);
  RefuseNonAddress("second DNS", settings.Dns2);

  std::string body = "\r\n";
  auto line = [&body](std::string_view option, std::string_view value) {
    body.append(option);
    body.append(value);
    body.append("\r\n");
  };
  line("-sn ", settings.SerialNo);
  line("-interface ", current.IP);
  line("-pswd ", password);
  // IPMode 1 sends "1"; any other value sends "0".
  line("-dhcpen ", settings.IPMode == 1 ? "1" : "0");
  line("-ip ", settings.IP);
  line("-netmask ", settings.NetMask);
  line("-defgw ", settings.Gateway);
  line("-name ", settings.DevName);
  line("-mdns ", settings.Dns1);
  line("-sdns ", settings.Dns2);
  // The colons go back in: "001122AABBCC" gives "00:11:22:AA:BB:CC", the form that ParseCtpReply
  // strips again.
  line("-mac ", MacWithColons(settings.Mac));
  line("-port ", std::to_string(settings.HttpPort));
  body.append("\r\n");
  // Content-Length counts the whole body, from its leading CRLF through the closing blank line.
  return "CMD setip CTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + body;
}

namespace {

// A decimal port number, else 80.
uint16_t CtpPort(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // " 8080 " gives 8080; "", "123456", "80a" and "70000" all give 80.
  if (text.empty() || text.size() > 5) return 80;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 80;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value > 65535 ? 80 : static_cast<uint16_t>(value);
}

}  // namespace

bool ParseCtpReply(const uint8_t* data, size_t length, TDevInfo& record) {
  // Always returns true, even for empty data or null data, which is read as length 0. Options that
  // are missing leave their fields as they were, apart from Kind and IPMode.
  record.Kind = DevKind::kCtp;
  record.IPMode = 2;
  std::vector<std::string> lines;
  TTools::SplitString(std::string_view(reinterpret_cast<const char*>(data), data ? length : 0),
                      "\r\n", lines);
  std::string value;
  auto take = [&](std::string_view key, std::string& field) {
    if (CtpOption(key, lines, value)) field = value;
  };
  take("-sn", record.SerialNo);
  take("-name", record.DevName);
  take("-ip", record.IP);
  take("-netmask", record.NetMask);
  // The port comes from "-portctp", a key that differs from the "-port" option CtpSetText writes.
  if (CtpOption("-portctp", lines, value)) record.HttpPort = CtpPort(value);
  take("-mdns", record.Dns1);
  take("-sdns", record.Dns2);
  if (CtpOption("-mac", lines, value)) {
    value.erase(std::remove(value.begin(), value.end(), ':'), value.end());
    record.Mac = value;
    record.MacNorm = NormalizeMac(value);
  }
  take("-gw", record.Gateway);
  take("-ddnsuser", record.DdnsId);
  take("-ddnspswd", record.DdnsPwd);
  // "-ddns" cannot take a "-ddnsuser" or "-ddnspswd" line, because CtpOption needs a blank after
  // the key.
  take("-ddns", record.DdnsServer);
  take("-version", record.Version);
  return true;
}

// ---- The 0x10 0x10 protocol ----

uint16_t BinDatagramType(const uint8_t* data, size_t length) {
  // Zero means too short or without the 0x10 0x10 marker. With the marker present, a 2- or 3-byte
  // datagram reads its missing type bytes as zero.
  if (length < 2 || data[0] != 0x10 || data[1] != 0x10) return 0;
  return U16Le(data, length, 2);
}

ByteVector BinSearchDatagram() { return {0x10, 0x10, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00}; }

// Same offsets ParseBinDevice reads: five 16-byte address texts, the HTTP port written three
// times, the data port, the MAC and serial decoded from hex, the mode byte at 103 and the name at
// 104. A 16-character address fills its slot with no NUL.
ByteVector BinDeviceBlock(const TDevInfo& record, uint8_t mode_byte, int code_page) {
  const std::string* texts[] = {&record.IP, &record.NetMask, &record.Gateway, &record.Dns1,
                                &record.Dns2};
  for (const std::string* text : texts) RefuseBytes("address", *text);
  RefuseBytes("name", record.DevName);
  ByteVector block(kDeviceBlockSize, 0);
  for (size_t i = 0; i < 5; ++i) PutText(block, i * 16, *texts[i], 16);
  PutU16Le(block, 80, record.HttpPort);
  PutU16Le(block, 82, record.HttpPort);
  PutU16Le(block, 84, record.HttpPort);
  PutU16Le(block, 86, record.DataPort);
  HexTextToBytes(record.Mac, block.data() + 88, 6);
  PutU16Le(block, 94, record.DeviceWord);
  HexTextToBytes(record.SerialNo, block.data() + 96, 7);
  block[103] = mode_byte;
  // The name field is UTF-8, as the camera's own description carries it: the program's 8-bit
  // text goes back encoded, cut to 23 bytes without splitting a character (byte 127 stays the
  // terminating NUL).
  const std::string name = platform::os::CodePageToUtf8(record.DevName, code_page);
  // Steps back while the byte at the cut is a UTF-8 continuation byte. For 22 ASCII bytes followed
  // by a two-byte character, byte 23 is a continuation, so 22 bytes are kept.
  size_t name_bytes = std::min<size_t>(name.size(), 23);
  if (name_bytes < name.size()) {
    while (name_bytes > 0 && (static_cast<uint8_t>(name[name_bytes]) & 0xC0) == 0x80) {
      --name_bytes;
    }
  }
  PutText(block, 104, name, name_bytes);
  return block;
}

ByteVector BinSetDatagram(const TDevInfo& current, const TDevInfo& settings, int code_page) {
  // Only the new settings must be dotted addresses; BinDeviceBlock checks both records for NUL
  // bytes.
  RefuseNonAddress("IP", settings.IP);
  RefuseNonAddress("netmask", settings.NetMask);
  RefuseNonAddress("gateway", settings.Gateway);
  RefuseNonAddress("first DNS", settings.Dns1);
  RefuseNonAddress("second DNS", settings.Dns2);
  ByteVector out = {0x10, 0x10, 0x02, 0x0F, 0x00, 0x00, 0x00, 0x01};
  const ByteVector old_block = BinDeviceBlock(current, current.IPMode, code_page);
  // The current block carries current.IPMode as its mode byte unchanged; the new block maps IPMode
  // 2 to 0 and any other value to 1.
  const ByteVector new_block = BinDeviceBlock(settings, settings.IPMode == 2 ? 0 : 1, code_page);
  out.insert(out.end(), old_block.begin(), old_block.end());
  out.insert(out.end(), new_block.begin(), new_block.end());
  return out;
}

namespace {

// The first 8 bytes of `data` with `type` and length 128, then 128 bytes from `from`; missing
// bytes are zero.
ByteVector BinAnswer(const uint8_t* data, size_t length, uint16_t type, size_t from) {
  // The answer is header plus block, all zeroed first, so a short datagram leaves zeros where its
  // bytes are missing.
  ByteVector out(kBinHeaderSize + kDeviceBlockSize, 0);
  for (size_t i = 0; i < kBinHeaderSize; ++i) out[i] = ByteAt(data, length, i);
  PutU16Le(out, 2, type);
  PutU16Le(out, 6, static_cast<uint16_t>(kDeviceBlockSize));
  for (size_t i = 0; i < kDeviceBlockSize; ++i) {
    out[kBinHeaderSize + i] = ByteAt(data, length, from + i);
  }
  return out;
}

}  // namespace

// Not a hello gives an empty vector. Otherwise the block is echoed from byte 12 on, where the
// device answer uses byte 8.
ByteVector BinHelloAnswer(const uint8_t* data, size_t length) {
  if (BinDatagramType(data, length) != BinType::kHello) return {};
  return BinAnswer(data, length, BinType::kHelloAnswer, 12);
}

// On success, answer is filled for the caller to send back. The version runs from datagram byte
// 136 to the end, which is outside the copied block.
bool ParseBinDevice(const uint8_t* data, size_t length, TDevInfo& record, ByteVector& answer,
                    int code_page) {
  if (BinDatagramType(data, length) != BinType::kDevice) return false;
  // The block is read from a zero-filled copy, so a short datagram reads as zeros.
  uint8_t block[kDeviceBlockSize] = {};
  for (size_t i = 0; i < kDeviceBlockSize; ++i) block[i] = ByteAt(data, length, 8 + i);
  const size_t size = kDeviceBlockSize;

  record.SubType = 0;
  record.Kind = DevKind::kBin;
  record.Mac = MacToHexText(block + 88);
  record.MacNorm = NormalizeMac(record.Mac);
  // The name is read up to 24 bytes, to the end of the block, while BinDeviceBlock writes at most
  // 23.
  record.DevName = Utf8Text(block, size, 104, 24, code_page);
  record.IP = Text(block, size, 0, 16);
  record.NetMask = Text(block, size, 16, 16);
  record.Gateway = Text(block, size, 32, 16);
  record.Dns1 = Text(block, size, 48, 16);
  record.Dns2 = Text(block, size, 64, 16);
  record.SerialNo = IdToHexText(block + 96);
  record.HttpPort = U16Le(block, size, 80);
  record.DataPort = U16Le(block, size, 86);
  // Mode byte 0 gives IPMode 2, the inverse of the mapping BinSetDatagram uses for the new block.
  record.IPMode = block[103] == 0 ? 2 : 1;
  record.DeviceWord = U16Le(block, size, 94);
  record.Version = Text(data, length, 136, kToEnd);
  answer = BinAnswer(data, length, BinType::kDeviceAnswer, 8);
  return true;
}

bool ParseBinDdns(const uint8_t* data, size_t length, TBinDdns& ddns) {
  if (BinDatagramType(data, length) != BinType::kDdns) return false;
  uint8_t mac[6];
  // The MAC is read from raw datagram bytes 96 to 101. In a short datagram, missing MAC bytes read
  // as zero and the text fields come back empty.
  for (size_t i = 0; i < 6; ++i) mac[i] = ByteAt(data, length, 96 + i);
  ddns.Mac = MacToHexText(mac);
  // Widths are the gaps to the next field; the password runs to the datagram's end.
  ddns.DdnsServer = Text(data, length, 142, 272 - 142);
  ddns.DdnsId = Text(data, length, 272, 336 - 272);
  ddns.DdnsPwd = Text(data, length, 336, kToEnd);
  return true;
}

// ---- Senders ----

bool SearchMoi(uint16_t port, platform::net::UdpListener& listener) {
  const ByteVector datagram = MoiSearchDatagram();
  // The send result is dropped, so a search always reports true.
  SendDatagram(listener, port, datagram.data(), datagram.size());
  return true;
}

bool SearchCtp(uint16_t port, platform::net::UdpListener& listener) {
  const std::string text = CtpSearchText();
  SendDatagram(listener, port, text.data(), text.size());
  return true;
}

bool SearchBin(uint16_t port, platform::net::UdpListener& listener) {
  const ByteVector datagram = BinSearchDatagram();
  SendDatagram(listener, port, datagram.data(), datagram.size());
  return true;
}

namespace {

// Set datagrams turn a failed send into ESendError instead of a false return.
void SendOrRaise(platform::net::UdpListener& listener, uint16_t port, const void* data,
                 size_t size) {
  if (!SendDatagram(listener, port, data, size)) {
    throw ESendError("the set datagram could not be sent");
  }
}

}  // namespace

bool SetIpMoi(platform::net::UdpListener& listener, const TDevInfo& current,
              const TDevInfo& settings, std::string_view user, std::string_view password) {
  (void)current;
  const ByteVector datagram = MoiSetDatagram(settings, user, password);
  SendOrRaise(listener, kMoiPort, datagram.data(), datagram.size());
  return true;
}

bool SetIpCtp(platform::net::UdpListener& listener, const TDevInfo& current,
              const TDevInfo& settings, std::string_view user, std::string_view password) {
  (void)user;  // the protocol carries only the password
  const std::string text = CtpSetText(current, settings, password);
  // CTP and MO_I sets go to fixed ports; SetIpBin takes its port from the caller.
  SendOrRaise(listener, kCtpPort, text.data(), text.size());
  return true;
}

bool SetIpBin(platform::net::UdpListener& listener, uint16_t port, const TDevInfo& current,
              const TDevInfo& settings, int code_page) {
  const ByteVector datagram = BinSetDatagram(current, settings, code_page);
  SendOrRaise(listener, port, datagram.data(), datagram.size());
  return true;
}

// Sends nothing and returns false when the datagram is not a hello; the send result itself is
// ignored.
bool AnswerBinHello(const uint8_t* data, size_t length, platform::net::UdpListener& listener,
                    uint16_t port) {
  const ByteVector answer = BinHelloAnswer(data, length);
  if (answer.empty()) return false;
  SendDatagram(listener, port, answer.data(), answer.size());
  return true;
}

// The answer is sent right after a successful parse. A datagram that is not a device datagram
// returns false with nothing sent and the record untouched.
bool ParseBinDevice(const uint8_t* data, size_t length, TDevInfo& record,
                    platform::net::UdpListener& listener, uint16_t port, int code_page) {
  ByteVector answer;
  if (!ParseBinDevice(data, length, record, answer, code_page)) return false;
  SendDatagram(listener, port, answer.data(), answer.size());
  return true;
}
