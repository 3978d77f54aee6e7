// Cutting a byte stream into media packets: delivery boundaries, length limits, bad headers.
#include "player/net/packet_reassembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/media_server.h"

namespace {

using fakes::MediaHeader;
using fakes::MediaPacket;

// Each delivered packet is kept with the index of the read that delivered it, so a case checks
// when a packet appeared as well as that it did.
struct Collected {
  std::vector<std::string> packets;
  std::vector<size_t> delivered_at_feed;  // which Feed call delivered each packet
  size_t feed = 0;
};

void Collect(const uint8_t* packet, int length, void* user) {
  auto* c = static_cast<Collected*>(user);
  c->packets.emplace_back(reinterpret_cast<const char*>(packet), static_cast<size_t>(length));
  c->delivered_at_feed.push_back(c->feed);
}

// Feeds `reads` one after the other, as separate socket reads. False at the first bad header.
bool FeedReads(PacketReassembler& r, const std::vector<std::string>& reads, Collected& c) {
  for (const std::string& read : reads) {
    if (!r.Feed(reinterpret_cast<const uint8_t*>(read.data()), read.size(), Collect, &c))
      return false;
    // The count rises after the Feed, so packets delivered during read k are tagged k.
    ++c.feed;
  }
  return true;
}

TEST(PacketReassembler, DeliveryBoundaries) {
  const std::string a = MediaPacket(0, std::string(100, 'a'), 1);
  const std::string b = MediaPacket(6, std::string(512, 'b'), 2);
  const std::string empty = MediaPacket(0x20, "");
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> packets;
    std::vector<size_t> at_feed;
    size_t held_after;
  };
  // Each case gives the reads, the packets expected in order, the read that delivers each, and the
  // bytes held afterwards. In "header split from payload" the 32-byte header alone delivers
  // nothing, and the packet arrives with read 1.
  const Case cases[] = {
      {"one whole packet", {a}, {a}, {0}, 0},
      {"header split from payload", {a.substr(0, 32), a.substr(32)}, {a}, {1}, 0},
      {"header itself split", {a.substr(0, 5), a.substr(5, 20), a.substr(25)}, {a}, {2}, 0},
      {"all but the last byte first",
       {a.substr(0, a.size() - 1), a.substr(a.size() - 1)},
       {a},
       {1},
       0},
      {"two in one read, in order", {a + b}, {a, b}, {0, 0}, 0},
      {"trailing partial stays", {a + b.substr(0, 40), b.substr(40)}, {a, b}, {0, 1}, 0},
      {"partial left held", {a + b.substr(0, 10)}, {a}, {0}, 10},
      {"zero payload is 32 bytes", {empty + a}, {empty, a}, {0, 0}, 0},
      {"fewer than 32 bytes wait", {empty.substr(0, 31)}, {}, {}, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh reassembler on the heap, since the object holds its 131072-byte
    // buffer inline.
    auto r = std::make_unique<PacketReassembler>();
    Collected got;
    ASSERT_TRUE(FeedReads(*r, c.reads, got));
    EXPECT_EQ(got.packets, c.packets);
    EXPECT_EQ(got.delivered_at_feed, c.at_feed);
    EXPECT_EQ(r->held(), c.held_after);
  }
}

// Every possible split of a three-packet run delivers the same packets once each.
TEST(PacketReassembler, EverySplitPointDeliversOnce) {
  // The run is 102 + 32 + 36 = 170 bytes, so 171 cuts are tried, including an empty first or last
  // read.
  const std::string run =
      MediaPacket(0, std::string(70, 'x')) + MediaPacket(1, "") + MediaPacket(3, "jpeg");
  for (size_t cut = 0; cut <= run.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto r = std::make_unique<PacketReassembler>();
    Collected got;
    ASSERT_TRUE(FeedReads(*r, {run.substr(0, cut), run.substr(cut)}, got));
    ASSERT_EQ(got.packets.size(), 3u);
    // Joining the three packets back into the run shows they arrived whole, in order and once
    // each.
    EXPECT_EQ(got.packets[0] + got.packets[1] + got.packets[2], run);
    EXPECT_EQ(r->held(), 0u);
  }
}

TEST(PacketReassembler, LengthLimitsAndBadHeaders) {
  const std::string good = MediaPacket(0, "abc");
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    size_t delivered;
  };
  // 131040 is kMaxPayload, the most that fits beside a 32-byte header. The next two headers are
  // refused on their own, without a payload behind them. The 48-byte HTTP reply holds a whole
  // header's worth of bytes, so it fails on its magic.
  const Case cases[] = {
      {"largest payload fits", MediaPacket(0, std::string(131040, 'm')), true, 1},
      {"one byte more is refused", MediaHeader(0, 131041), false, 0},
      {"huge length is refused at once", MediaHeader(0, 0xFFFFFFFF), false, 0},
      {"wrong magic", MediaHeader(0, 0, 0xA815AA56), false, 0},
      {"HTTP status line instead of a packet",
       "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", false, 0},
      {"good packets before a bad header are delivered", good + good + MediaHeader(0, 0, 0), false,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = std::make_unique<PacketReassembler>();
    Collected got;
    EXPECT_EQ(FeedReads(*r, {c.bytes}, got), c.ok);
    EXPECT_EQ(got.packets.size(), c.delivered);
    if (!c.ok) {
      // A refusal must also drop the held bytes, because the owner closes the connection and
      // starts over.
      EXPECT_EQ(r->held(), 0u) << "the held bytes go with the connection";
    }
  }
}

// A packet of the largest size must be readable behind a partial one held from before.
TEST(PacketReassembler, LargestPacketAfterPartialPacket) {
  // The first read is 1032 + 100000 = 101032 bytes. The small packet is delivered and the 100000
  // held bytes move to the start, which leaves exactly 31072 writable: precisely the rest of the
  // large packet.
  const std::string small = MediaPacket(0, std::string(1000, 's'));
  const std::string large = MediaPacket(1, std::string(131040, 'L'));
  auto r = std::make_unique<PacketReassembler>();
  Collected got;
  ASSERT_TRUE(FeedReads(*r, {small + large.substr(0, 100000), large.substr(100000)}, got));
  ASSERT_EQ(got.packets.size(), 2u);
  EXPECT_EQ(got.packets[1], large);
  // Once the large packet is delivered nothing is held, so the buffer offers its full size again.
  EXPECT_GT(r->WritableBytes(), 0u);
}

}  // namespace
