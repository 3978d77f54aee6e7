/*
 * Builds the search and set datagrams for the SQ610, IMAGIA and uisp camera families and sends
 * them through a UDP listener. SQ610 packets come from Sq610Writer, which lays tag, length and
 * value items into a zeroed 256-byte buffer after a five-byte header. The SQ610 set adds an item
 * only for values that differ from the current record, then the address mode. IMAGIA texts are
 * comma-joined, and every field is checked for commas. The uisp set starts from the camera's own
 * raw reply, overwrites fixed offsets and rewrites five NUL-terminated texts. Each sender builds
 * before it sends, so a refused value raises before anything leaves.
 */
#include "wizard/discovery/probe_protocols.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/tools.h"
#include "foundation/tools_net.h"
#include "wizard/discovery/search_protocols_internal.h"

using namespace protocol_wire;

namespace {

void Wait10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Compares lengths first, then each character through tolower on an unsigned char, so bytes above
// 127 are passed in range. "Cam" and "cAM" compare equal, so a case-only rename adds no SQ610
// item.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Appends SQ610 items to a zeroed 256-byte packet.
class Sq610Writer {
 public:
  // The buffer starts as kSq610Size zeros with "SQ610" in bytes 0 to 4; pos_ then points just past
  // that header.
  Sq610Writer() : packet_(kSq610Size, 0) { std::memcpy(packet_.data(), "SQ610", 5); }

  // The length goes into a single byte. A null value writes nothing, so the zeros already in the
  // buffer stand as the value; Zero relies on this to write empty items.
  void Item(uint8_t tag, const uint8_t* value, size_t length) {
    packet_[pos_++] = tag;
    packet_[pos_++] = static_cast<uint8_t>(length);
    if (value != nullptr) std::memcpy(packet_.data() + pos_, value, length);
    pos_ += length;
  }
  void Zero(uint8_t tag, size_t length) { Item(tag, nullptr, length); }
  // A text item of `width` bytes, NUL-padded, cut to the width.
  void Text(uint8_t tag, std::string_view text, size_t width) {
    // Holds up to 32 bytes, enough for the widths used here (4, 16 and 30). Only min(size, width)
    // bytes are copied and the rest stay zero, so Text(0x20, "Yard", 16) writes "Yard" followed by
    // 12 zero bytes.
    uint8_t value[32] = {};
    std::memcpy(value, text.data(), std::min(text.size(), width));
    Item(tag, value, width);
  }
  // Four bytes in address order; FF FF FF FF for a text that is no address.
  void Address(uint8_t tag, std::string_view dotted) {
    // Only a text accepted by IsDottedAddress is converted. Any other text, such as "router", goes
    // out as four 0xFF bytes instead of raising.
    uint8_t value[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (IsDottedAddress(dotted)) TTools_Net::StrToIP(dotted, value);
    Item(tag, value, 4);
  }
  // Moves the buffer out, so the writer holds nothing afterwards and is used once.
  ByteVector Take() { return std::move(packet_); }

 private:
  ByteVector packet_;
  size_t pos_ = 5;
};

}  // namespace

// ---- SQ610 ----

ByteVector Sq610SearchDatagram() {
  // Fourteen items with zero values. Their values total 129 bytes and their headers 28, so with
  // the five-byte header the packet ends its content at byte 161 and the rest stays zero.
  Sq610Writer w;
  const std::pair<uint8_t, size_t> tags[] = {
      {0x10, 6}, {0x20, 16}, {0x21, 16}, {0x11, 4}, {0x12, 4}, {0x13, 4},  {0x14, 4},
      {0x1F, 4}, {0x22, 16}, {0x23, 16}, {0x24, 4}, {0x28, 4}, {0x25, 30}, {0x26, 1}};
  for (const auto& [tag, length] : tags) w.Zero(tag, length);
  return w.Take();
}

ByteVector Sq610SetDatagram(const TDevInfo& current, const TDevInfo& settings, bool& changed) {
  // These four texts are checked before any byte is written, so a refused value raises
  // EProtocolInput and no packet is built. The address texts are not checked, because Address
  // turns them into 0xFF bytes instead.
  RefuseBytes("name", settings.DevName);
  RefuseBytes("DDNS ID", settings.DdnsId);
  RefuseBytes("DDNS server", settings.DdnsServer);
  RefuseBytes("DDNS password", settings.DdnsPwd);

  Sq610Writer w;
  uint8_t mac[6];
  // The current MAC is always the first item, decoded from hex text into six bytes, whatever else
  // changes.
  HexTextToBytes(current.Mac, mac, 6);
  w.Item(0x10, mac, 6);

  changed = false;
  // Compares without regard to case and records any difference in `changed`, so each call below
  // both decides its item and updates the flag.
  auto text_differs = [&changed](std::string_view a, std::string_view b) {
    const bool differs = !SameTextIgnoringCase(a, b);
    changed = changed || differs;
    return differs;
  };
  // Unlike the texts, the MAC is compared exactly, so a case-only change counts as a change. A
  // text shorter than six characters ("00112") adds nothing. A longer one is decoded to its first
  // six bytes and sent as a second 0x10 item.
  if (settings.Mac != current.Mac && settings.Mac.size() >= 6) {
    HexTextToBytes(settings.Mac, mac, 6);
    w.Item(0x10, mac, 6);
    changed = true;
  }
  if (text_differs(current.DevName, settings.DevName)) w.Text(0x20, settings.DevName, 16);
  if (text_differs(current.IP, settings.IP)) w.Address(0x11, settings.IP);
  if (text_differs(current.NetMask, settings.NetMask)) w.Address(0x12, settings.NetMask);
  if (text_differs(current.Gateway, settings.Gateway)) w.Address(0x13, settings.Gateway);
  // Compared as a number. The port is then written as decimal text NUL-padded to four bytes, so 81
  // goes out as "81" followed by two zeros.
  if (current.HttpPort != settings.HttpPort) {
    // The field holds four characters: a longer port would reach the camera cut short.
    if (settings.HttpPort > 9999) throw EProtocolInput("HTTP port does not fit the SQ610 field");
    w.Text(0x14, std::to_string(settings.HttpPort), 4);
    changed = true;
  }
  if (text_differs(current.DdnsId, settings.DdnsId)) w.Text(0x22, settings.DdnsId, 16);
  if (text_differs(current.DdnsServer, settings.DdnsServer)) {
    w.Text(0x25, settings.DdnsServer, 30);
  }
  // Only the low byte of OuterPort is compared and sent, as a one-byte 0x26 item.
  if ((current.OuterPort & 0xFF) != (settings.OuterPort & 0xFF)) {
    const uint8_t flag = static_cast<uint8_t>(settings.OuterPort & 0xFF);
    w.Item(0x26, &flag, 1);
    changed = true;
  }
  if (text_differs(current.DdnsPwd, settings.DdnsPwd)) w.Text(0x23, settings.DdnsPwd, 16);
  if (text_differs(current.Dns1, settings.Dns1)) w.Address(0x24, settings.Dns1);
  if (text_differs(current.Dns2, settings.Dns2)) w.Address(0x28, settings.Dns2);

  // The mode item is always last and never sets `changed`, so SetIpSq610 compares IPMode itself.
  // Mode 0 gives 01 01 FF FF, mode 1 gives FF FF 01 01, and any other mode (2 in the tests) gives
  // all FF.
  uint8_t mode[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (settings.IPMode == 0) mode[0] = mode[1] = 0x01;
  if (settings.IPMode == 1) mode[2] = mode[3] = 0x01;
  w.Item(0x1F, mode, 4);
  return w.Take();
}

// ---- IMAGIA ----

namespace {

// Fields are joined by "," without escaping, so a "," inside one would shift the rest.
void RefuseImagiaField(std::string_view what, std::string_view value) {
  // Adds "," to the bytes RefuseBytes refuses, so a field that would split into two raises
  // EProtocolInput.
  RefuseBytes(what, value, ",");
}

}  // namespace

std::string ImagiaSearchText() { return "IMAGIAQUERY,0"; }

std::string ImagiaQueryText(std::string_view mac) {
  RefuseImagiaField("MAC", mac);
  return "IMAGIAQUERY,3," + std::string(mac);
}

std::string ImagiaSetText(const TDevInfo& current, const TDevInfo& settings, std::string_view user,
                          std::string_view password) {
  // Each address must be empty or dotted IPv4, because IMAGIA carries addresses as text and the
  // camera would receive a malformed one verbatim.
  RefuseNonAddress("IP", settings.IP);
  RefuseNonAddress("netmask", settings.NetMask);
  RefuseNonAddress("gateway", settings.Gateway);
  RefuseNonAddress("first DNS", settings.Dns1);
  RefuseNonAddress("second DNS", settings.Dns2);
  // There are 17 fields in a fixed order: the current MAC first, then the new one. IPMode 0 sets
  // the first flag and IPMode 1 sets the second; any other mode leaves both at "0".
  const std::string fields[] = {current.Mac,
                                settings.Mac,
                                settings.IP,
                                std::to_string(settings.HttpPort),
                                settings.NetMask,
                                settings.Gateway,
                                settings.DevName,
                                settings.DdnsServer,
                                settings.DdnsId,
                                settings.DdnsPwd,
                                settings.IPMode == 0 ? "1" : "0",
                                settings.IPMode == 1 ? "1" : "0",
                                settings.DnsGiven != 0 ? "1" : "0",
                                settings.Dns1,
                                settings.Dns2,
                                std::string(user),
                                std::string(password)};
  std::string text = "IMAGIAQUERY,1";
  // Every field is checked as it is appended, the user and password included, so one bad field
  // raises and no text is returned.
  for (const std::string& field : fields) {
    RefuseImagiaField("IMAGIA field", field);
    text += ",";
    text += field;
  }
  return text;
}

// ---- uisp ----

std::string UispSearchText() { return "uicam query"; }

ByteVector UispSetDatagram(const TDevInfo& current, const TDevInfo& settings) {
  // A record without a raw reply yields an empty packet before any check runs; SetIpUisp reads
  // this as nothing to send.
  if (current.RawReply.empty()) return {};
  RefuseBytes("DDNS server", settings.DdnsServer);
  // Up to 520 reply bytes are copied. A shorter reply leaves the rest zero.
  ByteVector packet(kUispSize, 0);
  std::copy_n(current.RawReply.begin(), std::min(current.RawReply.size(), kUispSize),
              packet.begin());

  // The five texts as the camera sent them, read before any field is overwritten.
  std::string texts[5];
  // The texts start at 8 plus byte 52; with byte 52 at 60 they start at 68. Each text read is
  // followed by one NUL, so the next text starts one past its end.
  size_t pos = 8 + packet[52];
  for (std::string& text : texts) {
    text = Text(packet.data(), packet.size(), pos, kToEnd);
    pos += text.size() + 1;
  }

  // Bytes 4 to 7 keep the reply's values; only the four-byte magic is replaced.
  std::memcpy(packet.data(), "uisp", 4);
  HexTextToBytes(settings.Mac, packet.data() + 8, 6);
  // The port is written big-endian into bytes 14 and 15, so 8081 (0x1F91) becomes 1F 91. The
  // addresses then fill bytes 16 to 35 in the order IP, gateway, netmask, first DNS, second DNS.
  PutU16Be(packet, 14, settings.HttpPort);
  PutAddress(packet, 16, settings.IP);
  PutAddress(packet, 20, settings.Gateway);
  PutAddress(packet, 24, settings.NetMask);
  PutAddress(packet, 28, settings.Dns1);
  PutAddress(packet, 32, settings.Dns2);
  packet[44] = 0x80;
  // Byte 53 is ORed, so the reply's own bits survive. UispFlagC equal to 1 sets bit 7, UispFlagD
  // is shifted into the high nibble and UispFlagA fills the low nibble. For example, 0x12 shifted
  // and cut gives 0x20, and 0x13 masked gives 0x03.
  packet[53] |=
      static_cast<uint8_t>((settings.UispFlagC == 1 ? 0x80 : 0) |
                           ((settings.UispFlagD << 4) & 0xFF) | (settings.UispFlagA & 0x0F));
  // Mode 0 ORs in 0x08 and mode 1 ORs in 0x80. Mode 2 clears the whole byte, reply bits included.
  // Any other mode leaves the byte as the reply had it.
  switch (settings.IPMode) {
    case 0:
      packet[54] |= 0x08;
      break;
    case 1:
      packet[54] |= 0x80;
      break;
    case 2:
      packet[54] = 0;
      break;
    default:
      break;
  }
  // With a reply byte of 0x40, mode 1 and UispFlagB 0x0D, byte 54 becomes 0x40 | 0x80 | 0x05 =
  // 0xC5.
  packet[54] |= static_cast<uint8_t>(settings.UispFlagB & 0x07);

  // The camera sends this request line itself: the account values are percent-encoded so they
  // cannot add parameters or end the line, and the address is the one just converted.
  const std::string lan_ip = TTools_Net::IPToStr(packet.data() + 16);
  // Texts 0 and 3 keep what the camera sent. Text 1 is emptied, text 2 becomes the DDNS server and
  // text 4 becomes the request line.
  texts[1].clear();
  texts[2] = settings.DdnsServer;
  texts[4] = "GET /api/userip.asp?username=" + TTools::UrlEncode(settings.DdnsId) +
             "&userpwd=" + TTools::UrlEncode(settings.DdnsPwd) +
             "&tcpport=" + std::to_string(settings.HttpPort) + "&lanip=" + lan_ip + "&\r\n\r\n";
  // The rewritten texts always start at 62, whatever offset they were read from.
  pos = 62;
  for (const std::string& text : texts) {
    // Each text is cut so that its NUL still fits, and writing stops once the position reaches
    // 520. A 600-character server is cut so that its NUL lands in byte 519.
    if (pos >= kUispSize) break;
    const size_t n = std::min(text.size(), kUispSize - pos - 1);
    std::memcpy(packet.data() + pos, text.data(), n);
    packet[pos + n] = 0;
    pos += n + 1;
  }
  return packet;
}

// ---- Senders ----

bool SearchSq610(uint16_t port, platform::net::UdpListener& listener) {
  const ByteVector datagram = Sq610SearchDatagram();
  // Returns the listener's send result, so false means the datagram did not leave.
  return SendDatagram(listener, port, datagram.data(), datagram.size());
}

bool SearchUisp(uint16_t port, platform::net::UdpListener& listener) {
  const std::string text = UispSearchText();
  // The send result is ignored, so the search always reports success.
  SendDatagram(listener, port, text.data(), text.size());
  return true;
}

bool SetIpSq610(platform::net::UdpListener& listener, uint16_t port, const TDevInfo& current,
                const TDevInfo& settings) {
  bool changed = false;
  // Built first, so a refused value raises before the wait and before any send.
  const ByteVector datagram = Sq610SetDatagram(current, settings, changed);
  // The packet always holds the current MAC and the mode, so `changed` alone cannot say whether
  // anything is new; the mode is compared here as well.
  if (!changed && current.IPMode == settings.IPMode) return false;
  Wait10ms();
  return SendDatagram(listener, port, datagram.data(), datagram.size());
}

bool SetIpImagia(platform::net::UdpListener& listener, const TDevInfo& current,
                 const TDevInfo& settings, std::string_view user, std::string_view password) {
  const std::string text = ImagiaSetText(current, settings, user, password);
  Wait10ms();
  // The send result is ignored; only a refused field, raised while building, keeps this from
  // returning true.
  SendDatagram(listener, kImagiaPort, text.data(), text.size());
  return true;
}

bool QueryImagiaByMac(platform::net::UdpListener& listener, std::string_view mac) {
  const std::string text = ImagiaQueryText(mac);
  Wait10ms();
  SendDatagram(listener, kImagiaPort, text.data(), text.size());
  return true;
}

bool SetIpUisp(platform::net::UdpListener& listener, uint16_t port, const TDevInfo& current,
               const TDevInfo& settings) {
  const ByteVector datagram = UispSetDatagram(current, settings);
  if (datagram.empty()) return false;
  // Unlike the other senders, a failed send raises ESendError instead of returning false.
  if (!SendDatagram(listener, port, datagram.data(), datagram.size())) {
    throw ESendError("the uisp set could not be sent");
  }
  return true;
}
