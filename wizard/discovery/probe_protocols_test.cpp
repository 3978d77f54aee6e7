// Tests of the SQ610, IMAGIA and uisp datagrams: golden searches, set items by difference,
// refused values, the uisp packet built on a raw reply, and the senders on loopback.
#include "wizard/discovery/probe_protocols.h"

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

// A baseline record. Each set test changes one field of a copy and passes a fresh Camera() as the
// current record, so the packets differ only by that change. IPMode 2 gives an all-0xFF SQ610 mode
// item and clears the uisp mode byte.
TDevInfo Camera() {
  TDevInfo r;
  r.Kind = 0;
  r.Mac = "001A2B3C4D5E";
  r.DevName = "Cam";
  r.IP = "192.168.1.20";
  r.NetMask = "255.255.255.0";
  r.Gateway = "192.168.1.1";
  r.HttpPort = 81;
  r.DdnsId = "id";
  r.DdnsServer = "ddns.example";
  r.DdnsPwd = "pw";
  r.Dns1 = "8.8.8.8";
  r.Dns2 = "1.1.1.1";
  r.IPMode = 2;
  return r;
}

// The items after "SQ610" as (tag, value) pairs, up to the first zero tag.
std::vector<std::pair<uint8_t, Bytes>> Sq610Items(const Bytes& packet) {
  std::vector<std::pair<uint8_t, Bytes>> items;
  size_t pos = 5;
  // Stops at the first zero tag or when fewer than two bytes remain. This relies on the zero
  // filler after the last item, because no item uses tag 0.
  while (pos + 2 <= packet.size() && packet[pos] != 0) {
    const uint8_t tag = packet[pos];
    const size_t length = packet[pos + 1];
    items.emplace_back(tag, Bytes(packet.begin() + pos + 2, packet.begin() + pos + 2 + length));
    pos += 2 + length;
  }
  return items;
}

TEST(Sq610Protocol, SearchDatagramIsGolden) {
  const Bytes packet = Sq610SearchDatagram();
  // Checks the fourteen empty items in order, then that everything from byte 162 on is zero: 94
  // bytes.
  ASSERT_EQ(packet.size(), 256u);
  EXPECT_EQ(std::string(packet.begin(), packet.begin() + 5), "SQ610");
  const auto items = Sq610Items(packet);
  const std::pair<uint8_t, size_t> expected[] = {
      {0x10, 6}, {0x20, 16}, {0x21, 16}, {0x11, 4}, {0x12, 4}, {0x13, 4},  {0x14, 4},
      {0x1F, 4}, {0x22, 16}, {0x23, 16}, {0x24, 4}, {0x28, 4}, {0x25, 30}, {0x26, 1}};
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].first, expected[i].first);
    EXPECT_EQ(items[i].second, Bytes(expected[i].second, 0));
  }
  EXPECT_EQ(std::count(packet.begin() + 162, packet.end(), 0), 256 - 162);
  // The fourteenth item's tag sits at 159, its length of 1 at 160 and its one value byte at 161.
  EXPECT_EQ(packet[159], 0x26);  // the last item ends at byte 161
  EXPECT_EQ(packet[160], 1);
}

TEST(Sq610Protocol, SetItemsByDifference) {
  struct Case {
    const char* what;
    void (*change)(TDevInfo& settings);
    std::vector<std::pair<uint8_t, Bytes>> items;  // after the current MAC
    bool changed;
  };
  const Bytes mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const Bytes static_mode = {0xFF, 0xFF, 0xFF, 0xFF};
  // NUL-pads a text to the field's width, in the same way Sq610Writer::Text does, to build
  // expected items.
  auto text = [](std::string_view t, size_t width) {
    Bytes b(width, 0);
    std::memcpy(b.data(), t.data(), t.size());
    return b;
  };
  // The mode changes stay unflagged because the mode item never sets `changed`. A case-only rename
  // adds nothing. A 14-digit MAC gives its first six bytes, and a five-character MAC gives no
  // item.
  const Case cases[] = {
      {"identical", [](TDevInfo&) {}, {{0x1F, static_mode}}, false},
      {"static to DHCP", [](TDevInfo& s) { s.IPMode = 1; }, {{0x1F, {0xFF, 0xFF, 1, 1}}}, false},
      {"to PPPoE", [](TDevInfo& s) { s.IPMode = 0; }, {{0x1F, {1, 1, 0xFF, 0xFF}}}, false},
      {"name case only", [](TDevInfo& s) { s.DevName = "cAM"; }, {{0x1F, static_mode}}, false},
      {"name",
       [](TDevInfo& s) { s.DevName = "Yard"; },
       {{0x20, text("Yard", 16)}, {0x1F, static_mode}},
       true},
      {"IP and DNS",
       [](TDevInfo& s) {
         s.IP = "10.0.0.9";
         s.Dns2 = "9.9.9.9";
       },
       {{0x11, {10, 0, 0, 9}}, {0x28, {9, 9, 9, 9}}, {0x1F, static_mode}},
       true},
      {"address that is none",
       [](TDevInfo& s) { s.Gateway = "router"; },
       {{0x13, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x1F, static_mode}},
       true},
      {"port",
       [](TDevInfo& s) { s.HttpPort = 8080; },
       {{0x14, text("8080", 4)}, {0x1F, static_mode}},
       true},
      {"DDNS in tag order",
       [](TDevInfo& s) {
         s.DdnsPwd = "x";
         s.DdnsId = "y";
         s.DdnsServer = "z";
         s.OuterPort = 1;
       },
       {{0x22, text("y", 16)},
        {0x25, text("z", 30)},
        {0x26, {1}},
        {0x23, text("x", 16)},
        {0x1F, static_mode}},
       true},
      {"new MAC",
       [](TDevInfo& s) { s.Mac = "00112233445566"; },
       {{0x10, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, {0x1F, static_mode}},
       true},
      {"new MAC too short", [](TDevInfo& s) { s.Mac = "00112"; }, {{0x1F, static_mode}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo settings = Camera();
    c.change(settings);
    // Seeded with the opposite of the expected value, so the test shows the builder sets the flag
    // rather than leaving it.
    bool changed = !c.changed;
    const Bytes packet = Sq610SetDatagram(Camera(), settings, changed);
    ASSERT_EQ(packet.size(), 256u);
    EXPECT_EQ(changed, c.changed);
    auto items = Sq610Items(packet);
    ASSERT_FALSE(items.empty());
    // Every set starts with the current MAC, whatever changed; it is removed before the rest is
    // compared.
    EXPECT_EQ(items[0], std::make_pair(uint8_t{0x10}, mac));
    items.erase(items.begin());
    EXPECT_EQ(items, c.items);
  }
}

TEST(Sq610Protocol, SetRefusesWhatTheFieldsCannotCarry) {
  TDevInfo settings = Camera();
  // 10080 has five digits and cannot fit the four-character field.
  settings.HttpPort = 10080;
  bool changed = false;
  EXPECT_THROW(Sq610SetDatagram(Camera(), settings, changed), EProtocolInput);
  settings = Camera();
  // The length is given explicitly, because a plain literal would end at the NUL and drop the "b".
  settings.DdnsId = std::string("a\0b", 3);
  EXPECT_THROW(Sq610SetDatagram(Camera(), settings, changed), EProtocolInput);
}

TEST(ImagiaProtocol, Texts) {
  EXPECT_EQ(ImagiaSearchText(), "IMAGIAQUERY,0");
  EXPECT_EQ(ImagiaQueryText("00-1A-2B"), "IMAGIAQUERY,3,00-1A-2B");
  TDevInfo current = Camera();
  // An odd current MAC shows that the first field comes from `current` and the second from
  // `settings`.
  current.Mac = "OLD";
  TDevInfo settings = Camera();
  settings.DnsGiven = 1;
  EXPECT_EQ(ImagiaSetText(current, settings, "admin", "secret"),
            "IMAGIAQUERY,1,OLD,001A2B3C4D5E,192.168.1.20,81,255.255.255.0,192.168.1.1,Cam,"
            "ddns.example,id,pw,0,0,1,8.8.8.8,1.1.1.1,admin,secret");
  settings.IPMode = 0;
  settings.DnsGiven = 0;
  // With DnsGiven cleared, mode 0 gives the three flags 1, 0, 0 and mode 1 gives 0, 1, 0.
  EXPECT_NE(ImagiaSetText(current, settings, "", "").find(",1,0,0,"), std::string::npos);
  settings.IPMode = 1;
  EXPECT_NE(ImagiaSetText(current, settings, "", "").find(",0,1,0,"), std::string::npos);
}

TEST(ImagiaProtocol, RefusesValuesThatShiftFields) {
  TDevInfo settings = Camera();
  // Commas and NULs are refused in the user and password as well as in record fields, and "1.2.3"
  // is refused as not dotted.
  EXPECT_THROW(ImagiaSetText(Camera(), settings, "ad,min", ""), EProtocolInput);
  EXPECT_THROW(ImagiaSetText(Camera(), settings, "", std::string("p\0w", 3)), EProtocolInput);
  settings.DevName = "a,b";
  EXPECT_THROW(ImagiaSetText(Camera(), settings, "", ""), EProtocolInput);
  settings = Camera();
  settings.IP = "1.2.3";
  EXPECT_THROW(ImagiaSetText(Camera(), settings, "", ""), EProtocolInput);
  EXPECT_THROW(ImagiaQueryText("00,11"), EProtocolInput);
}

// A raw reply whose five texts start at 8 + 60 = 68, where the rewritten texts will go.
Bytes RawReply() {
  // Filled with 0xEE so that bytes the builder keeps are visible. Bytes 53 and 54 are preset so
  // the test shows that the flags are ORed in.
  Bytes raw(520, 0xEE);
  raw[52] = 60;
  raw[53] = 0x01;
  raw[54] = 0x40;
  // sizeof counts the literal's own final NUL, so "five" is terminated too.
  const char texts[] = "one\0two\0three\0four\0five";
  std::memcpy(raw.data() + 68, texts, sizeof texts);  // with its final NUL
  return raw;
}

// The NUL-terminated texts from `offset` on.
std::vector<std::string> TextsAt(const Bytes& packet, size_t offset, int count) {
  std::vector<std::string> texts;
  // Stops after `count` texts or at the end of the packet. A text without a NUL runs to the end.
  for (int i = 0; i < count && offset < packet.size(); ++i) {
    const auto end = std::find(packet.begin() + offset, packet.end(), 0);
    texts.emplace_back(packet.begin() + offset, end);
    offset = static_cast<size_t>(end - packet.begin()) + 1;
  }
  return texts;
}

TEST(UispProtocol, SetBuiltOnTheRawReply) {
  EXPECT_EQ(UispSearchText(), "uicam query");
  TDevInfo current = Camera();
  current.RawReply = RawReply();
  TDevInfo settings = Camera();
  settings.Mac = "001a2b3c4d5e";
  // 0x1F91 is 8081, so the port appears as 1F 91 in the packet and as 8081 in the request line.
  settings.HttpPort = 0x1F91;
  settings.IPMode = 1;
  settings.UispFlagA = 0x13;  // low four bits: 3
  settings.UispFlagB = 0x0D;  // low three bits: 5
  settings.UispFlagC = 1;
  settings.UispFlagD = 0x12;  // shifted: 0x20
  // The ampersand, space, CR and LF must come out percent-encoded, so they can neither add a
  // parameter nor end the request line.
  settings.DdnsId = "a&b c";
  settings.DdnsPwd = "p\r\nw";
  const Bytes packet = UispSetDatagram(current, settings);
  ASSERT_EQ(packet.size(), 520u);
  EXPECT_EQ(std::string(packet.begin(), packet.begin() + 4), "uisp");
  // The reply's bytes 4 to 7 survive the rewrite.
  EXPECT_EQ(Bytes(packet.begin() + 4, packet.begin() + 8), Bytes(4, 0xEE));
  // Bytes 8 to 35 are the MAC (the lower-case hex decodes to the same bytes), the big-endian port,
  // IP, gateway, netmask and the two DNS servers.
  EXPECT_EQ(Bytes(packet.begin() + 8, packet.begin() + 36),
            (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x1F, 0x91, 192, 168, 1, 20, 192, 168,
                   1,    1,    255,  255,  255,  0,    8,    8,    8,   8,   1, 1,  1,   1}));
  EXPECT_EQ(packet[44], 0x80);
  EXPECT_EQ(packet[53], 0x01 | 0x80 | 0x20 | 0x03);
  EXPECT_EQ(packet[54], 0x40 | 0x80 | 0x05);
  // Texts 0 and 3 come from the reply, text 1 is emptied, text 2 is the DDNS server and text 4 is
  // the request line.
  const auto texts = TextsAt(packet, 62, 5);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "one");
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], "ddns.example");
  EXPECT_EQ(texts[3], "four");
  EXPECT_EQ(texts[4],
            "GET /api/userip.asp?username=a%26b%20c&userpwd=p%0D%0Aw&tcpport=8081"
            "&lanip=192.168.1.20&\r\n\r\n");
}

TEST(UispProtocol, ModeByte) {
  struct Case {
    uint8_t mode;
    uint8_t byte54;
  };
  // The reply's byte 54 is 0x40: mode 0 adds 0x08, mode 1 adds 0x80, and mode 2 clears the byte.
  for (const Case& c : {Case{0, 0x48}, Case{1, 0xC0}, Case{2, 0x00}}) {
    SCOPED_TRACE(int{c.mode});
    TDevInfo current = Camera();
    current.RawReply = RawReply();
    TDevInfo settings = Camera();
    settings.IPMode = c.mode;
    EXPECT_EQ(UispSetDatagram(current, settings)[54], c.byte54);
  }
}

TEST(UispProtocol, OddRawRepliesStayInside) {
  TDevInfo current = Camera();
  TDevInfo settings = Camera();
  EXPECT_TRUE(UispSetDatagram(current, settings).empty());  // no raw reply

  // No NUL anywhere: the first text runs to the end; the rewritten texts are cut at 520.
  current.RawReply = Bytes(520, 'x');
  // With byte 52 at 255 the texts are read from 263, where there is no NUL, yet the packet stays
  // 520 bytes.
  current.RawReply[52] = 255;
  // A 600-character server overflows the packet and is cut so that byte 519 is its NUL.
  settings.DdnsServer = std::string(600, 's');
  Bytes packet = UispSetDatagram(current, settings);
  ASSERT_EQ(packet.size(), 520u);
  EXPECT_EQ(packet[519], 0);

  // A short raw reply reads as zeros beyond its end.
  current.RawReply = Bytes(10, 0);
  packet = UispSetDatagram(current, Camera());
  ASSERT_EQ(packet.size(), 520u);
  // The zero padding makes texts 0 and 1 empty, so the rewrite puts them at 62 and 63 and the
  // server starts at 64, as the third text.
  EXPECT_EQ(TextsAt(packet, 62, 3)[2], "ddns.example");
}

TEST(UispProtocol, BadAddressRaises) {
  TDevInfo current = Camera();
  current.RawReply = RawReply();
  TDevInfo settings = Camera();
  settings.NetMask = "mask";
  // A bad address raises EConvertError from the address conversion, not EProtocolInput.
  EXPECT_THROW(UispSetDatagram(current, settings), EConvertError);
}

// ---- Senders on loopback ----

class ProbeWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sides bind to a free port; a zero from Start fails the test.
    ASSERT_NE(camera_.Start(0), 0);
    ASSERT_NE(listener_.Start(0, 1), 0);
  }
  void TearDown() override {
    listener_.Stop();
    camera_.Stop();
    // Removes the port mappings so they do not carry over into the next test.
    platform::net::ClearPortMap();
  }
  void RouteToCamera(uint16_t production) {
    platform::net::ClearPortMap();
    // Datagrams addressed to the protocol's fixed port then reach the fake camera.
    platform::net::MapPort(production, camera_.port());
  }
  // Sends a datagram the camera will surely get, so that what arrived before it is complete.
  // Everything the camera received before a uisp search sent now as a marker. Loopback keeps
  // the order, so once the marker is in, so is everything sent before it.
  std::vector<fakes::ReceivedDatagram> ReceivedUpToMarker(uint16_t port) {
    EXPECT_TRUE(SearchUisp(port, listener_));
    const fakes::Bytes marker = fakes::ToBytes(UispSearchText());
    // Waits for one more datagram at a time and checks whether the latest is the marker;
    // everything before it is returned, without the marker.
    for (size_t n = 1;; ++n) {
      if (!camera_.WaitForCount(n)) {
        // The marker never arrived, so everything received is returned and the count check that
        // follows fails.
        ADD_FAILURE() << "the marker never arrived";
        return camera_.Received();
      }
      auto received = camera_.Received();
      if (received[n - 1].bytes == marker) {
        received.resize(n - 1);
        return received;
      }
    }
  }

  testutil::InlineHook hook_;
  platform::net::UdpListener listener_{hook_};
  fakes::UdpPeer camera_;
};

TEST_F(ProbeWire, SetsGoOutOnlyWhenTheyShould) {
  RouteToCamera(kSq610Port);
  EXPECT_TRUE(SearchSq610(kSq610Port, listener_));
  // The identical set sends nothing, so only the search and the mode-only set should precede the
  // marker.
  EXPECT_FALSE(SetIpSq610(listener_, kSq610Port, Camera(), Camera()));  // nothing changed
  TDevInfo settings = Camera();
  settings.IPMode = 1;
  EXPECT_TRUE(SetIpSq610(listener_, kSq610Port, Camera(), settings));
  auto received = ReceivedUpToMarker(kSq610Port);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].bytes, Sq610SearchDatagram());
  bool changed = false;
  EXPECT_EQ(received[1].bytes, Sq610SetDatagram(Camera(), settings, changed));

  RouteToCamera(kUispPort);
  camera_.ClearReceived();
  // Returns false without sending, so exactly one uisp set should arrive.
  EXPECT_FALSE(SetIpUisp(listener_, kUispPort, Camera(), Camera()));  // no raw reply
  TDevInfo current = Camera();
  current.RawReply = RawReply();
  EXPECT_TRUE(SetIpUisp(listener_, kUispPort, current, Camera()));
  received = ReceivedUpToMarker(kUispPort);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, UispSetDatagram(current, Camera()));
}

TEST_F(ProbeWire, ImagiaTexts) {
  RouteToCamera(kImagiaPort);
  EXPECT_TRUE(QueryImagiaByMac(listener_, "00A1"));
  EXPECT_TRUE(SetIpImagia(listener_, Camera(), Camera(), "u", "p"));
  TDevInfo settings = Camera();
  settings.DdnsId = "x,y";
  // The refused set raises before sending, so only the query and the first set should arrive.
  EXPECT_THROW(SetIpImagia(listener_, Camera(), settings, "u", "p"), EProtocolInput);
  // The uisp port is mapped as well, so the marker reaches the same fake camera.
  platform::net::MapPort(kUispPort, camera_.port());
  const auto received = ReceivedUpToMarker(kUispPort);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].bytes, fakes::ToBytes("IMAGIAQUERY,3,00A1"));
  EXPECT_EQ(received[1].bytes, fakes::ToBytes(ImagiaSetText(Camera(), Camera(), "u", "p")));
}

TEST_F(ProbeWire, ListenerFailures) {
  // With the listener stopped, every send fails. SearchSq610 and SetIpSq610 report false, the
  // search and query that ignore errors still report true, and the uisp set raises ESendError.
  listener_.Stop();
  EXPECT_FALSE(SearchSq610(kSq610Port, listener_));
  EXPECT_TRUE(SearchUisp(kUispPort, listener_));
  EXPECT_TRUE(QueryImagiaByMac(listener_, "00A1"));
  TDevInfo settings = Camera();
  settings.IPMode = 1;
  EXPECT_FALSE(SetIpSq610(listener_, kSq610Port, Camera(), settings));
  TDevInfo current = Camera();
  current.RawReply = RawReply();
  EXPECT_THROW(SetIpUisp(listener_, kUispPort, current, Camera()), ESendError);
}

}  // namespace
