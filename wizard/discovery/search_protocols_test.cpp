// Tests of the MO_I, CTP and 0x10 discovery protocols: golden datagrams, reply tables through
// each parser, refused values, and the 0x10 exchange against a scripted camera on loopback.
#include "wizard/discovery/search_protocols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/convert.h"
#include "platform/net/net_settings.h"
#include "platform/net/udp_listener.h"
#include "testing/udp_peer.h"
#include "wizard/discovery/search_protocols_test_util.h"

namespace {

using fakes::Bytes;
using fakes::ReceivedDatagram;
using fakes::UdpPeer;
using fakes::UdpReply;

// Wraps bytes as the scripted camera's only answer to one datagram. The remaining reply fields
// keep their defaults.
UdpReply Reply(Bytes bytes) {
  UdpReply reply;
  reply.bytes = std::move(bytes);
  return reply;
}

// ---- MO_I ----

Bytes MoiReply(uint32_t body_length, uint16_t opcode = 1) {
  // Builds a MO_I reply with a 23-byte header and a zeroed body. "MO_I" starts at 0, the opcode
  // sits at 4 and the body length is little-endian at 15..16. Body fields: MAC text at 23, name at
  // 36, four addresses at 57 (IP, mask, gateway, DNS), eight version bytes at 77 and the port
  // big-endian at 85..86. The mode byte at 87 and the DDNS texts are written only for a 195-byte
  // body.
  Bytes out(23 + body_length, 0);
  std::memcpy(out.data(), "MO_I", 4);
  out[4] = static_cast<uint8_t>(opcode);
  out[15] = static_cast<uint8_t>(body_length);
  out[16] = static_cast<uint8_t>(body_length >> 8);
  auto put = [&out](size_t offset, std::string_view text) {
    std::memcpy(out.data() + offset, text.data(), text.size());
  };
  // Fills all 13 bytes of the field, so the parser must end the text at the field's width rather
  // than at a NUL.
  put(23, "00A1B2C3D4E5F");  // 13 characters, no NUL
  put(36, "Cam\xC3\xA9");    // UTF-8 e-acute
  const uint8_t addresses[] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 4, 4};
  std::memcpy(out.data() + 57, addresses, sizeof addresses);
  const uint8_t versions[] = {32, 1, 2, 3, 5, 6, 7, 8};
  std::memcpy(out.data() + 77, versions, sizeof versions);
  out[85] = 0x00;
  // 0x00 0x51 read big-endian is 81, the HttpPort the table expects.
  out[86] = 0x51;
  if (body_length >= 195) {
    out[87] = 1;
    // The server field runs from 88 to the ID at 153, so it is 65 bytes wide. The MO_I fuzz
    // target's bound on DdnsServer matches this width.
    put(88, "ddns.example");
    put(153, "user1");
  }
  return out;
}

TEST(MoiProtocol, SearchDatagramIsGolden) {
  // 27 bytes: magic, opcode 0 at index 4, body length 4 at index 15, and the body 00 00 00 01 at
  // 23..26.
  const Bytes expected = {'M', 'O', '_', 'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,   4,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(MoiSearchDatagram(), expected);
}

TEST(MoiProtocol, SetDatagramIsGolden) {
  TDevInfo settings;
  // 17 characters; only the first 13 reach the device-ID field at 27.
  settings.Mac = "00A1B2C3D4E5F6789";  // longer than the field: cut to 13
  settings.IP = "192.168.1.30";
  settings.NetMask = "255.255.255.0";
  settings.Gateway = "192.168.1.1";
  settings.Dns1 = "8.8.8.8";
  settings.HttpPort = 8081;
  const Bytes got = MoiSetDatagram(settings, "admin", "secret");
  ASSERT_EQ(got.size(), 84u);
  Bytes expected(84, 0);
  std::memcpy(expected.data(), "MO_I", 4);
  expected[4] = 2;
  // The body length is 84 - 23 = 61, so the whole set datagram is the header plus this body.
  expected[15] = 61;
  std::memcpy(expected.data() + 27, "00A1B2C3D4E5F", 13);
  std::memcpy(expected.data() + 40, "admin", 5);
  std::memcpy(expected.data() + 53, "secret", 6);
  // The addresses start at 66. The port follows at 82..83 big-endian: 8081 = 0x1F91, which brings
  // the datagram to exactly 84 bytes.
  const uint8_t tail[] = {192, 168, 1, 30, 255, 255, 255, 0,    192,
                          168, 1,   1, 8,  8,   8,   8,   0x1F, 0x91};
  std::memcpy(expected.data() + 66, tail, sizeof tail);
  EXPECT_EQ(got, expected);
}

TEST(MoiProtocol, SetRefusesBadValues) {
  TDevInfo settings;
  settings.Mac = "00A1";
  settings.IP = "192.168.1.300";
  settings.NetMask = settings.Gateway = settings.Dns1 = "1.2.3.4";
  // MO_I writes addresses through the conversion, so a bad IP raises EConvertError, not
  // EProtocolInput. The four-character Mac is accepted, as the last line shows.
  EXPECT_THROW(MoiSetDatagram(settings, "admin", ""), EConvertError);
  settings.IP = "1.2.3.4";
  // A NUL in the user text is refused, even though the field is only 13 bytes wide.
  EXPECT_THROW(MoiSetDatagram(settings, std::string("ad\0min", 6), ""), EProtocolInput);
  EXPECT_NO_THROW(MoiSetDatagram(settings, "admin", ""));
}

TEST(MoiProtocol, ReplyTable) {
  struct Case {
    const char* what;
    Bytes datagram;
    bool parsed;
    uint8_t mode;
    const char* ddns_server;
  };
  // The header still claims a 195-byte body, but the datagram stops at 87. The parser accepts it
  // and reads the missing mode and DDNS bytes as zero.
  Bytes truncated = MoiReply(195);
  truncated.resize(87);  // ends right after the port
  // Acceptance depends on the opcode and on the header's body-length field, not on the datagram's
  // real length. Body 66 and opcode 2 are refused; a 10-byte datagram is too short for the header.
  const Case cases[] = {
      {"body 64", MoiReply(64), true, 2, ""},
      {"body 65 reads no mode or DDNS", MoiReply(65), true, 2, ""},
      {"body 195", MoiReply(195), true, 1, "ddns.example"},
      {"body 195 cut short", truncated, true, 2, ""},
      {"body 66", MoiReply(66), false, 0, ""},
      {"opcode 2", MoiReply(64, 2), false, 0, ""},
      {"header only", Bytes(10, 0), false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo record;
    EXPECT_EQ(ParseMoiReply(c.datagram.data(), c.datagram.size(), record), c.parsed);
    if (!c.parsed) {
      // A refused reply must leave every field of the record at its default.
      EXPECT_EQ(record, TDevInfo());
      continue;
    }
    EXPECT_EQ(record.Kind, 2);
    EXPECT_EQ(record.Mac, "00A1B2C3D4E5F");
    EXPECT_EQ(record.MacNorm, "00A1B2C3D4E5F");
    EXPECT_EQ(record.IP, "192.168.1.20");
    EXPECT_EQ(record.NetMask, "255.255.255.0");
    EXPECT_EQ(record.Gateway, "192.168.1.1");
    EXPECT_EQ(record.Dns1, "8.8.4.4");
    // The eight version bytes print as two dotted groups of four joined by ':'.
    EXPECT_EQ(record.Version, "32.1.2.3:5.6.7.8");
    EXPECT_EQ(record.HttpPort, 81);
    // The 195-byte body carries mode byte 1 and gives IPMode 1. All other accepted cases give
    // IPMode 2, including the truncated one, whose mode byte reads as zero.
    EXPECT_EQ(record.IPMode, c.mode);
    EXPECT_EQ(record.DdnsServer, c.ddns_server);
  }
}

TEST(MoiProtocol, NameIsDecodedFromUtf8) {
  // The caller names the program's code page: e-acute is 0xE9 in 1252, A8 A6 in 936.
  const Bytes datagram = MoiReply(64);
  TDevInfo record;
  ASSERT_TRUE(ParseMoiReply(datagram.data(), datagram.size(), record, 1252));
  // The same record is reused; the second parse overwrites DevName with the 936 encoding.
  EXPECT_EQ(record.DevName, "Cam\xE9");
  ASSERT_TRUE(ParseMoiReply(datagram.data(), datagram.size(), record, 936));
  EXPECT_EQ(record.DevName, "Cam\xA8\xA6");
}

// ---- CTP ----

TEST(CtpProtocol, SearchTextIsGolden) {
  EXPECT_EQ(CtpSearchText(), "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n");
}

TDevInfo CtpCamera() {
  // Serves as both current and settings record in the CTP tests. The Mac is lower case without
  // colons, as ParseCtpReply leaves it, and the set text adds the colons. IPMode 2 is sent as
  // "-dhcpen 0".
  TDevInfo r;
  r.Kind = 5;
  r.SerialNo = "SN123";
  r.DevName = "Door";
  r.IP = "192.168.1.40";
  r.NetMask = "255.255.255.0";
  r.Gateway = "192.168.1.1";
  r.Dns1 = "8.8.8.8";
  r.Dns2 = "208.67.222.222";
  r.Mac = "001a2b3c4d5e";
  r.HttpPort = 81;
  r.IPMode = 2;
  return r;
}

TEST(CtpProtocol, SetTextIsGolden) {
  TDevInfo current = CtpCamera();
  // Only current's IP is used, after "-interface"; everything else in the body comes from
  // settings.
  current.IP = "192.168.1.9";
  TDevInfo settings = CtpCamera();
  settings.IPMode = 1;
  // Twelve option lines in a fixed order, with the body starting at its leading CR LF.
  // Content-Length counts everything from that CR LF through the closing blank line. The CTP fuzz
  // target counts the same twelve "\r\n-" markers.
  const std::string body =
      "\r\n-sn SN123\r\n-interface 192.168.1.9\r\n-pswd pw\r\n-dhcpen 1\r\n"
      "-ip 192.168.1.40\r\n-netmask 255.255.255.0\r\n-defgw 192.168.1.1\r\n-name Door\r\n"
      "-mdns 8.8.8.8\r\n-sdns 208.67.222.222\r\n-mac 00:1a:2b:3c:4d:5e\r\n-port 81\r\n\r\n";
  EXPECT_EQ(CtpSetText(current, settings, "pw"),
            "CMD setip CTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + body);
  // PPPoE and static both give "-dhcpen 0".
  for (uint8_t mode : {0, 2}) {
    settings.IPMode = mode;
    EXPECT_NE(CtpSetText(current, settings, "pw").find("-dhcpen 0\r\n"), std::string::npos);
  }
}

TEST(CtpProtocol, SetRefusesValuesThatChangeTheText) {
  struct Case {
    const char* what;
    void (*spoil)(TDevInfo& current, TDevInfo& settings);
  };
  // Each case spoils one field so that, sent as it stands, it would add or split a line.
  // "-interface" takes current's IP, so that value is checked too.
  const Case cases[] = {
      {"LF in name", [](TDevInfo&, TDevInfo& s) { s.DevName = "a\n-ip 1.1.1.1"; }},
      {"CR in serial", [](TDevInfo&, TDevInfo& s) { s.SerialNo = "a\rb"; }},
      {"NUL in MAC", [](TDevInfo&, TDevInfo& s) { s.Mac = std::string("00\0", 3); }},
      {"IP not dotted", [](TDevInfo&, TDevInfo& s) { s.IP = "192.168.1"; }},
      {"gateway with text", [](TDevInfo&, TDevInfo& s) { s.Gateway = "1.2.3.4 x"; }},
      {"current IP with CR LF", [](TDevInfo& c, TDevInfo&) { c.IP = "1.2.3.4\r\n-x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo current = CtpCamera();
    TDevInfo settings = CtpCamera();
    c.spoil(current, settings);
    EXPECT_THROW(CtpSetText(current, settings, "pw"), EProtocolInput);
  }
  // The password is checked like the record's texts.
  EXPECT_THROW(CtpSetText(CtpCamera(), CtpCamera(), "p\r\nw"), EProtocolInput);
}

TEST(CtpProtocol, ReplyTable) {
  struct Case {
    const char* what;
    std::string text;
    std::string TDevInfo::*field;
    const char* value;
  };
  // The reply's key names differ from the set's: "-portctp" for the port, "-gw" for the gateway.
  const std::string full =
      "REPLY\r\n-sn SN9\r\n-name Yard Cam\r\n-ip 10.0.0.5\r\n-netmask 255.0.0.0\r\n"
      "-portctp 8080\r\n-mdns 1.1.1.1\r\n-sdns 9.9.9.9\r\n-mac 00:1a:2b:3c:4d:5e\r\n"
      "-gw 10.0.0.1\r\n-ddnsuser bob\r\n-ddnspswd pw\r\n-ddns d.example\r\n-version 1.0.7\r\n";
  // Each option matches only a line where its key is followed by a blank or ends the line. So
  // "-ddns" does not take the earlier "-ddnsuser" line, and a missing "-ddns" leaves the server
  // empty.
  const Case cases[] = {
      {"serial", full, &TDevInfo::SerialNo, "SN9"},
      {"name keeps blanks", full, &TDevInfo::DevName, "Yard Cam"},
      {"netmask not taken for -ip", full, &TDevInfo::IP, "10.0.0.5"},
      {"lower-case MAC kept", full, &TDevInfo::Mac, "001a2b3c4d5e"},
      {"normalized MAC", full, &TDevInfo::MacNorm, "001A2B3C4D5E"},
      {"DDNS user", full, &TDevInfo::DdnsId, "bob"},
      {"-ddnsuser before -ddns", full, &TDevInfo::DdnsServer, "d.example"},
      {"-ddns missing after -ddnsuser", "REPLY\r\n-ddnsuser bob\r\n-ddnspswd pw\r\n",
       &TDevInfo::DdnsServer, ""},
      {"version", full, &TDevInfo::Version, "1.0.7"},
      {"missing key", "REPLY\r\n-ip 10.0.0.5\r\n", &TDevInfo::Gateway, ""},
      {"empty value", "REPLY\r\n-name\r\n", &TDevInfo::DevName, ""},
      {"no CR LF at all", "REPLY -ip 1.2.3.4", &TDevInfo::IP, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo record;
    EXPECT_TRUE(
        ParseCtpReply(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), record));
    EXPECT_EQ(record.Kind, 5);
    // Every CTP reply gets Kind 5 and IPMode 2, whatever the text says.
    EXPECT_EQ(record.IPMode, 2);
    EXPECT_EQ(record.*(c.field), c.value);
  }
}

TEST(CtpProtocol, PortValues) {
  struct Case {
    const char* line;
    uint16_t port;
  };
  // Only a plain decimal number within 16 bits is taken, with leading zeros allowed ("0081" gives
  // 81). Anything else, including a missing value or 70000, gives 80.
  const Case cases[] = {{"-portctp 8080", 8080}, {"-portctp x", 80},   {"-portctp", 80},
                        {"-portctp 70000", 80},  {"-portctp $50", 80}, {"-portctp 0081", 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("REPLY\r\n") + c.line + "\r\n";
    TDevInfo record;
    // The result is ignored because ParseCtpReply always returns true.
    ParseCtpReply(reinterpret_cast<const uint8_t*>(text.data()), text.size(), record);
    EXPECT_EQ(record.HttpPort, c.port);
  }
}

TEST(CtpProtocol, ParsedLowerCaseMacIsSentBackAsReceived) {
  const std::string text = "REPLY\r\n-mac 00:1a:2b:3c:4d:5e\r\n-ip 10.0.0.5\r\n";
  TDevInfo record;
  // The parser removes the colons but keeps the case ("001a2b3c4d5e"). MacWithColons then restores
  // "00:1a:2b:3c:4d:5e", so the camera gets back its own MAC text.
  ParseCtpReply(reinterpret_cast<const uint8_t*>(text.data()), text.size(), record);
  EXPECT_NE(CtpSetText(record, record, "").find("-mac 00:1a:2b:3c:4d:5e\r\n"), std::string::npos);
}

// ---- Shared conversions ----

TEST(SharedConversions, HexAndMacTexts) {
  // Seven bytes, so the same buffer also holds the ID passed to IdToHexText.
  uint8_t bytes[7];
  HexTextToBytes("001A2B3C4D5E", bytes, 6);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  HexTextToBytes("001a2b3c4d5e", bytes, 6);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  // "AB" is a whole pair. The lone "C" and the absent third pair are missing pairs, so both give
  // 0.
  HexTextToBytes("ABC", bytes, 3);  // one whole pair; the rest missing
  EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0xAB, 0x00, 0x00}));
  // "zz" holds no hex digit and gives 0; "10" gives 0x10.
  HexTextToBytes("zz10", bytes, 2);
  EXPECT_EQ(Bytes(bytes, bytes + 2), (Bytes{0x00, 0x10}));

  const uint8_t id[7] = {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x10, 0xFF};
  // The six-byte conversion reads only the first six of the seven ID bytes.
  EXPECT_EQ(MacToHexText(id), "01ABCDEF0010");
  EXPECT_EQ(IdToHexText(id), "01ABCDEF0010FF");

  EXPECT_EQ(MacWithColons("001A2B3C4D5E"), "00:1A:2B:3C:4D:5E");
  // Seven characters: the leading 'X' is dropped and the pairs are counted from the end.
  EXPECT_EQ(MacWithColons("X001A2B"), "00:1A:2B");
  EXPECT_EQ(MacWithColons(""), "");
}

TEST(SharedConversions, DottedAddresses) {
  for (const char* good : {"0.0.0.0", "192.168.1.20", "255.255.255.255"}) {
    EXPECT_TRUE(IsDottedAddress(good)) << good;
  }
  // Refused: empty text, three or five parts, a part above 255, an empty part, a trailing blank,
  // letters, a four-digit part and a sign.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", "a.b.c.d",
                          "1.2.3.0004", "-1.2.3.4"}) {
    EXPECT_FALSE(IsDottedAddress(bad)) << bad;
  }
}

// ---- 0x10 0x10 ----

TDevInfo BinCamera() {
  // The Bin block stores SerialNo as seven bytes, through HexTextToBytes, and Mac as six.
  // DeviceWord fills a 16-bit field. IPMode 2 is the static mode.
  TDevInfo r;
  r.Kind = 8;
  r.IP = "192.168.1.50";
  r.NetMask = "255.255.255.0";
  r.Gateway = "192.168.1.1";
  r.Dns1 = "8.8.8.8";
  r.Dns2 = "1.1.1.1";
  r.HttpPort = 81;
  r.DataPort = 554;
  r.Mac = "001A2B3C4D5E";
  r.DeviceWord = 0x1234;
  r.SerialNo = "0102030405060A";
  r.DevName = "Garden";
  r.IPMode = 2;
  return r;
}

TEST(BinProtocol, SearchDatagramIsGolden) {
  // Two 0x10 bytes, the type 0x0F01 little-endian, then four zero bytes.
  EXPECT_EQ(BinSearchDatagram(), (Bytes{0x10, 0x10, 0x01, 0x0F, 0, 0, 0, 0}));
}

TEST(BinProtocol, SetDatagramLayout) {
  TDevInfo current = BinCamera();
  current.IPMode = 1;
  TDevInfo settings = BinCamera();
  settings.IP = "192.168.1.60";
  settings.DevName = "A name of thirty characters!!!";
  settings.IPMode = 2;
  // Current's IPMode 1 is written as stored. Settings' IPMode 2 is static and becomes mode byte 0.
  const Bytes got = BinSetDatagram(current, settings);
  ASSERT_EQ(got.size(), 264u);
  // Type 0x0F02 little-endian, then 00 00 00 01 in bytes 4..7.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0x10, 0x10, 0x02, 0x0F, 0, 0, 0, 1}));
  // Current's block starts after the 8-byte header and the new block after another 128 bytes (8 +
  // 128 = 136).
  const uint8_t* old_block = got.data() + 8;
  const uint8_t* new_block = got.data() + 136;
  EXPECT_STREQ(reinterpret_cast<const char*>(old_block), "192.168.1.50");
  EXPECT_STREQ(reinterpret_cast<const char*>(new_block), "192.168.1.60");
  // DNS2 sits at offset 64 of the block.
  EXPECT_STREQ(reinterpret_cast<const char*>(new_block + 64), "1.1.1.1");
  for (const uint8_t* block : {old_block, new_block}) {
    // The same HttpPort is written little-endian at three offsets, 80, 82 and 84.
    for (size_t offset : {80, 82, 84}) {
      EXPECT_EQ(block[offset], 81);
      EXPECT_EQ(block[offset + 1], 0);
    }
    // DataPort follows at 86 (554 = 0x022A). The MAC sits at 88..93, DeviceWord at 94 and the
    // serial bytes at 96..102.
    EXPECT_EQ(block[86] | block[87] << 8, 554);
    EXPECT_EQ(Bytes(block + 88, block + 94), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(block[94] | block[95] << 8, 0x1234);
    EXPECT_EQ(Bytes(block + 96, block + 103), (Bytes{1, 2, 3, 4, 5, 6, 0x0A}));
  }
  EXPECT_EQ(old_block[103], 1);  // the current mode as stored
  EXPECT_EQ(new_block[103], 0);  // static
  // The name runs from 104 to the block's end at 128. That leaves 24 bytes: 23 of text and a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(new_block + 104)),
            "A name of thirty charac");  // 23 characters and a NUL
  settings.IPMode = 0;
  // Any IPMode other than 2 maps to mode byte 1.
  EXPECT_EQ(BinSetDatagram(current, settings)[136 + 103], 1);
}

// The name goes back in UTF-8, as the camera sent it, so a set does not garble it.
TEST(BinProtocol, SetWritesTheNameInUtf8) {
  TDevInfo camera = BinCamera();
  // In code page 1252, 0xE9 encodes to C3 A9 in UTF-8, as the assertions below show.
  camera.DevName = "Caf\xE9";  // as the parser leaves "Caf\xC3\xA9" in code page 1252
  // 22 ASCII characters and an e-acute: the two-byte character does not fit the 23 bytes.
  TDevInfo long_name = BinCamera();
  // 22 bytes plus the two-byte UTF-8 'é' would be 24 bytes. The whole character is dropped,
  // leaving 22 'n'.
  long_name.DevName = std::string(22, 'n') + "\xE9";
  const Bytes got = BinSetDatagram(camera, long_name, 1252);
  const Bytes block = BinDeviceBlock(camera, 0, 1252);
  TDevInfo parsed;
  Bytes answer;
  // The description built from the same record is parsed back in code page 1252. DevName should
  // return to "Caf\xE9".
  const Bytes description = testutil::BinDevice(camera, 0, "V1");
  const bool round_trip =
      ParseBinDevice(description.data(), description.size(), parsed, answer, 1252);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 8 + 104)), "Caf\xC3\xA9");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 136 + 104)),
            std::string(22, 'n'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 104)), "Caf\xC3\xA9");
  ASSERT_TRUE(round_trip);
  EXPECT_EQ(parsed.DevName, "Caf\xE9");
}

TEST(BinProtocol, SetCutsLongAddressTextsAndRefusesBadOnes) {
  TDevInfo current = BinCamera();
  // Current's texts are not checked as addresses. The 19 characters are cut to the field's 16
  // bytes with no NUL.
  current.IP = "1234567890123456789";  // what a camera reported: carried, cut to 16
  const Bytes got = BinSetDatagram(current, BinCamera());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 8), 16), "1234567890123456");
  EXPECT_EQ(got[8 + 16], '2');  // the netmask field follows directly

  TDevInfo settings = BinCamera();
  settings.Gateway = "router";
  // Unlike MO_I, the Bin set refuses a non-address text with EProtocolInput.
  EXPECT_THROW(BinSetDatagram(BinCamera(), settings), EProtocolInput);
  settings = BinCamera();
  settings.DevName = std::string("a\0b", 3);
  EXPECT_THROW(BinSetDatagram(BinCamera(), settings), EProtocolInput);
}

TEST(BinProtocol, DeviceTable) {
  struct Case {
    const char* what;
    uint8_t mode_byte;
    size_t keep;  // bytes of the datagram kept
    uint8_t ip_mode;
    const char* version;
    const char* ip;
  };
  // Mode byte 0 gives IPMode 2 and mode byte 5 gives IPMode 1. Keeping 136 bytes drops the version
  // text that follows the block. Keeping 24 bytes still leaves the 16-byte IP field. A header
  // alone is still parsed, with every field empty.
  const Case cases[] = {
      {"static", 0, 0, 2, "V1.2.3", "192.168.1.50"},
      {"mode 5 is DHCP", 5, 0, 1, "V1.2.3", "192.168.1.50"},
      {"no version", 0, 136, 2, "", "192.168.1.50"},
      {"block cut after the IP", 0, 8 + 16, 2, "", "192.168.1.50"},
      {"header only", 0, 8, 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes datagram = testutil::BinDevice(BinCamera(), c.mode_byte, "V1.2.3");
    if (c.keep) datagram.resize(c.keep);
    TDevInfo record;
    Bytes answer;
    // A description is accepted on its type alone, however short the datagram.
    ASSERT_TRUE(ParseBinDevice(datagram.data(), datagram.size(), record, answer));
    EXPECT_EQ(record.Kind, 8);
    EXPECT_EQ(record.IPMode, c.ip_mode);
    EXPECT_EQ(record.Version, c.version);
    EXPECT_EQ(record.IP, c.ip);
    ASSERT_EQ(answer.size(), 136u);
    // Type 0x0F0F little-endian, and 128 at byte 6 as the block's length. Bytes 4..5 are the same
    // for every case.
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8),
              (Bytes{0x10, 0x10, 0x0F, 0x0F, 0xAB, 0xCD, 128, 0}));
    // The answer carries the block as received, zeros where the datagram ended.
    for (size_t i = 0; i < 128; ++i) {
      ASSERT_EQ(answer[8 + i], 8 + i < datagram.size() ? datagram[8 + i] : 0) << i;
    }
  }
}

TEST(BinProtocol, DeviceFields) {
  // Mode byte 0, so the block should equal BinDeviceBlock with mode 0.
  const Bytes datagram = testutil::BinDevice(BinCamera(), 0, "V1");
  TDevInfo record;
  Bytes answer;
  ASSERT_TRUE(ParseBinDevice(datagram.data(), datagram.size(), record, answer));
  EXPECT_EQ(record.SubType, 0);
  EXPECT_EQ(record.Mac, "001A2B3C4D5E");
  EXPECT_EQ(record.MacNorm, "001A2B3C4D5E");
  EXPECT_EQ(record.SerialNo, "0102030405060A");
  EXPECT_EQ(record.DevName, "Garden");
  EXPECT_EQ(record.NetMask, "255.255.255.0");
  EXPECT_EQ(record.Gateway, "192.168.1.1");
  EXPECT_EQ(record.Dns1, "8.8.8.8");
  EXPECT_EQ(record.Dns2, "1.1.1.1");
  EXPECT_EQ(record.HttpPort, 81);
  EXPECT_EQ(record.DataPort, 554);
  EXPECT_EQ(record.DeviceWord, 0x1234);
  // The answer's block equals what the set builds for the same record.
  EXPECT_EQ(Bytes(answer.begin() + 8, answer.end()), BinDeviceBlock(BinCamera(), 0));
}

TEST(BinProtocol, OtherTypesAreNotParsed) {
  // Each parser and answer builder accepts its own type only. A greeting is neither a description
  // nor a DDNS description, and a description gets no greeting answer.
  Bytes hello = testutil::BinHello();
  TDevInfo record;
  Bytes answer;
  EXPECT_FALSE(ParseBinDevice(hello.data(), hello.size(), record, answer));
  EXPECT_EQ(record, TDevInfo());
  EXPECT_TRUE(answer.empty());
  TBinDdns ddns;
  EXPECT_FALSE(ParseBinDdns(hello.data(), hello.size(), ddns));
  const Bytes device = testutil::BinDevice(BinCamera(), 0, "");
  EXPECT_TRUE(BinHelloAnswer(device.data(), device.size()).empty());
  const Bytes short_one = {0x10, 0x10, 0x01};
  // Three bytes still give a type: byte 2 is 0x01 and the missing byte 3 reads as 0. With length 1
  // the 0x10 0x10 prefix is incomplete, so the result is 0.
  EXPECT_EQ(BinDatagramType(short_one.data(), short_one.size()), 0x0001);
  EXPECT_EQ(BinDatagramType(short_one.data(), 1), 0);
}

TEST(BinProtocol, HelloAnswer) {
  const Bytes hello = testutil::BinHello();
  const Bytes answer = BinHelloAnswer(hello.data(), hello.size());
  ASSERT_EQ(answer.size(), 136u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8),
            (Bytes{0x10, 0x10, 0x12, 0x0F, 0x77, 0x00, 128, 0}));
  // The greeting's bytes from offset 12 onward become the answer's 128-byte body.
  EXPECT_EQ(Bytes(answer.begin() + 8, answer.end()), Bytes(hello.begin() + 12, hello.end()));
  // A greeting cut short is answered with zeros in place of the missing bytes.
  const Bytes cut(hello.begin(), hello.begin() + 20);
  const Bytes cut_answer = BinHelloAnswer(cut.data(), cut.size());
  ASSERT_EQ(cut_answer.size(), 136u);
  EXPECT_EQ(cut_answer[8], hello[12]);
  // Answer byte 16 maps to greeting byte 20, the first one past the cut, so it reads as zero.
  EXPECT_EQ(cut_answer[16], 0);
}

TEST(BinProtocol, DdnsTable) {
  struct Case {
    const char* what;
    size_t keep;
    const char* server;
    const char* id;
    const char* password;
  };
  // Cut at 274, two bytes of the ID are left ("ca"). Cut at 338, the password ends at the data's
  // end rather than at a NUL. Cut at 120, the MAC is still whole.
  const Case cases[] = {
      {"whole", 0, "ddns.example", "cam-id", "pw"},
      {"cut inside the password, no NUL", 338, "ddns.example", "cam-id", "pw"},
      {"cut inside the ID", 274, "ddns.example", "ca", ""},
      {"cut before the server", 120, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes datagram = testutil::BinDdns("ddns.example", "cam-id", "pw");
    if (c.keep) datagram.resize(c.keep);
    TBinDdns ddns;
    ASSERT_TRUE(ParseBinDdns(datagram.data(), datagram.size(), ddns));
    EXPECT_EQ(ddns.Mac, "001A2B3C4D5E");
    EXPECT_EQ(ddns.DdnsServer, c.server);
    EXPECT_EQ(ddns.DdnsId, c.id);
    EXPECT_EQ(ddns.DdnsPwd, c.password);
  }
  // A server text without a NUL stops at the ID field.
  Bytes datagram = testutil::BinDdns(std::string(130, 's'), "id", "pw");
  TBinDdns ddns;
  ASSERT_TRUE(ParseBinDdns(datagram.data(), datagram.size(), ddns));
  EXPECT_EQ(ddns.DdnsServer, std::string(130, 's'));
  EXPECT_EQ(ddns.DdnsId, "id");
}

// ---- On the wire, against a scripted camera on loopback ----

class ProtocolWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sockets bind ephemeral ports; a nonzero return is the bound port.
    ASSERT_NE(camera_.Start(0), 0);
    ASSERT_NE(listener_.Start(0, 1), 0);
  }
  void TearDown() override {
    // ClearPortMap keeps one test's routes from leaking into the next.
    listener_.Stop();
    camera_.Stop();
    platform::net::ClearPortMap();
  }
  // Sends of the protocol's fixed port reach the scripted camera.
  void RouteToCamera(uint16_t production) { platform::net::MapPort(production, camera_.port()); }

  // Declared before listener_ because members are built in declaration order, and listener_'s
  // constructor takes hook_.
  testutil::InlineHook hook_;
  platform::net::UdpListener listener_{hook_};
  UdpPeer camera_;
};

TEST_F(ProtocolWire, SearchesAndSetsReachTheirPorts) {
  RouteToCamera(kMoiPort);
  EXPECT_TRUE(SearchMoi(kMoiPort, listener_));
  ASSERT_TRUE(camera_.WaitForCount(1));
  EXPECT_EQ(camera_.Received()[0].bytes, MoiSearchDatagram());
  // The search goes out from the listener's own port, so the camera's answer comes back to that
  // listener.
  EXPECT_EQ(camera_.Received()[0].from_port, listener_.Port());

  TDevInfo settings = BinCamera();
  // BinCamera is used for its valid dotted addresses; MO_I needs them for its conversion.
  EXPECT_TRUE(SetIpMoi(listener_, settings, settings, "u", "p"));
  ASSERT_TRUE(camera_.WaitForCount(2));
  EXPECT_EQ(camera_.Received()[1].bytes, MoiSetDatagram(settings, "u", "p"));

  // Only one mapping is wanted at a time, so the MO_I route is cleared before the CTP port is
  // routed. The camera's count keeps running: 4 after two more datagrams.
  platform::net::ClearPortMap();
  RouteToCamera(kCtpPort);
  EXPECT_TRUE(SearchCtp(kCtpPort, listener_));
  // The user "user" is not sent, so the set text equals one built with the password alone.
  EXPECT_TRUE(SetIpCtp(listener_, CtpCamera(), CtpCamera(), "user", "pw"));
  ASSERT_TRUE(camera_.WaitForCount(4));
  EXPECT_EQ(camera_.Received()[2].bytes, fakes::ToBytes(CtpSearchText()));
  EXPECT_EQ(camera_.Received()[3].bytes,
            fakes::ToBytes(CtpSetText(CtpCamera(), CtpCamera(), "pw")));
}

TEST_F(ProtocolWire, RefusedSetSendsNothing) {
  RouteToCamera(kCtpPort);
  TDevInfo settings = CtpCamera();
  settings.DevName = "x\r\n-ip 6.6.6.6";
  // Refusal happens while the text is built, before the listener is touched.
  EXPECT_THROW(SetIpCtp(listener_, CtpCamera(), settings, "", "pw"), EProtocolInput);
  // A datagram that surely arrives gives the test something to wait for before it checks that only
  // one came.
  EXPECT_TRUE(SearchCtp(kCtpPort, listener_));  // a marker that the camera did get
  ASSERT_TRUE(camera_.WaitForCount(1));
  EXPECT_EQ(camera_.Received().size(), 1u);
  EXPECT_EQ(camera_.Received()[0].bytes, fakes::ToBytes(CtpSearchText()));
}

TEST_F(ProtocolWire, SendFailuresOfSearchesAreSwallowedAndOfSetsRaised) {
  // Searches report true even though the send fails. Sets raise ESendError, and the greeting
  // answer still returns true.
  listener_.Stop();  // an inactive listener cannot send
  EXPECT_TRUE(SearchMoi(kMoiPort, listener_));
  EXPECT_TRUE(SearchCtp(kCtpPort, listener_));
  EXPECT_TRUE(SearchBin(kBinPort, listener_));
  EXPECT_THROW(SetIpMoi(listener_, BinCamera(), BinCamera(), "", ""), ESendError);
  EXPECT_THROW(SetIpBin(listener_, kBinPort, BinCamera(), BinCamera()), ESendError);
  const Bytes hello = testutil::BinHello();
  EXPECT_TRUE(AnswerBinHello(hello.data(), hello.size(), listener_, kBinPort));
}

// The whole 0x10 exchange: search, greeting, greeting answer, description, description answer,
// DDNS description; the wizard's side answers from its listener's read handler, as the page's
// dispatcher does.
TEST_F(ProtocolWire, BinExchange) {
  RouteToCamera(kBinPort);
  const TDevInfo camera = BinCamera();
  // Scripted camera: search gets a greeting, greeting answer gets a description, and description
  // answer gets a DDNS description. Anything else, the set included, gets no reply.
  camera_.SetResponder([&camera](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    switch (BinDatagramType(d.bytes.data(), d.bytes.size())) {
      case BinType::kSearch:
        return {Reply(testutil::BinHello())};
      case BinType::kHelloAnswer:
        return {Reply(testutil::BinDevice(camera, 0, "V2.0"))};
      case BinType::kDeviceAnswer:
        return {Reply(testutil::BinDdns("ddns.example", "cam-id", "pw"))};
      default:
        return {};
    }
  });

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TDevInfo> devices;
  std::vector<TBinDdns> ddns_texts;
  int hellos = 0;
  // The read handler is replaced between Stop and Start. The restart binds a new ephemeral port.
  listener_.Stop();
  // The test thread reads the counters under the mutex. Each dispatcher returns false for a
  // foreign type, so a datagram reaches at most one branch.
  listener_.OnRead = [&](const platform::net::Datagram& d) {
    const uint8_t* data = d.bytes.data();
    const size_t length = d.bytes.size();
    std::lock_guard<std::mutex> lock(mutex);
    TDevInfo record;
    TBinDdns ddns;
    // Tried first, so a greeting is answered before the description parser sees it.
    if (AnswerBinHello(data, length, listener_, kBinPort)) {
      ++hellos;
    } else if (ParseBinDevice(data, length, record, listener_, kBinPort)) {
      devices.push_back(record);
    } else if (ParseBinDdns(data, length, ddns)) {
      ddns_texts.push_back(ddns);
    }
    changed.notify_all();
  };
  ASSERT_NE(listener_.Start(0, 1), 0);

  EXPECT_TRUE(SearchBin(kBinPort, listener_));
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The DDNS description is the last step of the exchange. Once it has arrived, the greeting and
    // description answers have already been sent.
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return !ddns_texts.empty(); }));
  }
  // The camera should have seen exactly the search, the greeting answer and the description
  // answer.
  ASSERT_TRUE(camera_.WaitForCount(3));
  const auto received = camera_.Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].bytes, BinSearchDatagram());
  const Bytes hello = testutil::BinHello();
  EXPECT_EQ(received[1].bytes, BinHelloAnswer(hello.data(), hello.size()));
  ASSERT_EQ(received[2].bytes.size(), 136u);
  EXPECT_EQ(BinDatagramType(received[2].bytes.data(), 136), BinType::kDeviceAnswer);

  // Held to the end of the test. The camera sends nothing back for the set, so the handler does
  // not run again and the lock cannot block it.
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(hellos, 1);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Mac, "001A2B3C4D5E");
  EXPECT_EQ(devices[0].Version, "V2.0");
  EXPECT_EQ(ddns_texts[0].Mac, devices[0].Mac);
  EXPECT_EQ(ddns_texts[0].DdnsId, "cam-id");

  // And the set goes to the same port, 264 bytes.
  TDevInfo settings = devices[0];
  settings.IP = "192.168.1.77";
  // The parsed record serves as current, so its mode and texts go back as received. Only the new
  // block carries the new IP.
  EXPECT_TRUE(SetIpBin(listener_, kBinPort, devices[0], settings));
  ASSERT_TRUE(camera_.WaitForCount(4));
  EXPECT_EQ(camera_.Received()[3].bytes, BinSetDatagram(devices[0], settings));
}

}  // namespace
