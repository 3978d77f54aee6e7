// The "DH" datagrams byte for byte, and search and set against a scripted UDP peer on loopback.
#include "wizard/camera/dh_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/udp_socket.h"
#include "testing/main_thread_hooks.h"
#include "testing/qt_main_thread.h"
#include "testing/udp_peer.h"
#include "wizard/camera/tarn_series.h"

namespace {

using fakes::Bytes;

void PutText(Bytes& b, size_t offset, const std::string& text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
}

std::string TextAt(const Bytes& b, size_t offset, size_t width) {
  const auto* p = reinterpret_cast<const char*>(b.data() + offset);
  return std::string(p, strnlen(p, width));
}

// A search reply written field by field from the protocol's table.
Bytes HandMadeReply() {
  Bytes b(516, 0);
  b[0] = 'D';
  b[1] = 'H';
  b[2] = 0x01;
  b[3] = 0x08;
  PutText(b, 4, "192.168.1.20");
  PutText(b, 20, "255.255.255.0");
  PutText(b, 36, "192.168.1.1");
  PutText(b, 52, "8.8.8.8");
  PutText(b, 68, "8.8.4.4");
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(b.data() + 84, mac, 6);
  b[90] = 0x90;  // 8080
  b[91] = 0x1F;
  PutText(b, 92, "DEVICE-ID-1");
  PutText(b, 124, "Garden");
  PutText(b, 204, "48.2.0.121");
  PutText(b, 220, "not read");
  PutText(b, 236, "admin");
  PutText(b, 268, "secret");
  b[301] = 1;
  PutText(b, 324, "ddns.example");
  PutText(b, 388, "second");
  PutText(b, 452, "ddnsid");
  PutText(b, 484, "ddnspw");
  return b;
}

TDevInfo ExpectedRecord() {
  TDevInfo r;
  r.Kind = 9;
  r.Mac = "00:1A:2B:3C:4D:5E";
  r.MacNorm = "001A2B3C4D5E";
  r.DevName = "Garden";
  r.Version = "48.2.0.121";
  r.IP = "192.168.1.20";
  r.NetMask = "255.255.255.0";
  r.Gateway = "192.168.1.1";
  r.Dns1 = "8.8.8.8";
  r.Dns2 = "8.8.4.4";
  r.HttpPort = 8080;
  r.SerialNo = "DEVICE-ID-1";
  r.IPMode = 1;
  r.User = "admin";
  r.Password = "secret";
  r.DhFlag = 1;
  r.DdnsId = "ddnsid";
  r.DdnsPwd = "ddnspw";
  r.DdnsServer = "ddns.example";
  r.DdnsText2 = "second";
  r.DdnsPort = 808;
  return r;
}

}  // namespace

TEST(DhProtocol, ProbeBytes) {
  EXPECT_EQ(DhProbe(), (Bytes{0x44, 0x48, 0x01, 0x01}));
  const Bytes probe = DhProbe();
  EXPECT_TRUE(IsDhProbe(probe.data(), probe.size()));
  EXPECT_FALSE(IsDhProbe(probe.data(), 3));
}

TEST(DhProtocol, ParsesAReplyFieldByField) {
  const Bytes reply = HandMadeReply();
  TDevInfo record;
  ASSERT_TRUE(ParseDhSearchReply(reply.data(), reply.size(), record));
  EXPECT_EQ(record, ExpectedRecord());
  // The camera side builds the same bytes from that record.
  EXPECT_EQ(DhSearchReply(ExpectedRecord()), [] {
    Bytes b = HandMadeReply();
    std::memset(b.data() + 220, 0, 16);  // the unread field is zero in what we build
    return b;
  }());
}

TEST(DhProtocol, ReplyEdgeCases) {
  struct Case {
    const char* what;
    size_t offset;  // where `patch` goes; SIZE_MAX: no patch
    Bytes patch;
    size_t keep;  // bytes of the datagram
    bool parsed;
  };
  const Case cases[] = {
      {"0x01 0x09 at offset 2", 2, {0x01, 0x09}, 516, false},
      {"DX at offset 0", 0, {'D', 'X'}, 516, false},
      {"only the header", SIZE_MAX, {}, 4, true},
      {"three bytes", SIZE_MAX, {}, 3, false},
      {"empty", SIZE_MAX, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = HandMadeReply();
    if (c.offset != SIZE_MAX) std::memcpy(b.data() + c.offset, c.patch.data(), c.patch.size());
    // An exact-size copy, so a read past the datagram shows under the sanitizers.
    Bytes datagram(b.begin(), b.begin() + c.keep);
    TDevInfo record;
    record.DevName = "untouched";
    EXPECT_EQ(ParseDhSearchReply(datagram.data(), datagram.size(), record), c.parsed);
    if (!c.parsed) {
      EXPECT_EQ(record.DevName, "untouched");
    }
  }

  // A short reply converts; its missing fields read as empty or zero.
  Bytes short_reply = HandMadeReply();
  short_reply.resize(130);  // ends inside the name
  TDevInfo record;
  ASSERT_TRUE(ParseDhSearchReply(short_reply.data(), short_reply.size(), record));
  EXPECT_EQ(record.IP, "192.168.1.20");
  EXPECT_EQ(record.DevName, "Garden");
  EXPECT_EQ(record.Version, "");
  EXPECT_EQ(record.IPMode, 2);
  EXPECT_EQ(record.DdnsId, "");

  // Fields without a NUL end at their width; mode 0 is static.
  Bytes full = HandMadeReply();
  const std::string name(80, 'N');
  PutText(full, 124, name);
  full[301] = 0;
  ASSERT_TRUE(ParseDhSearchReply(full.data(), full.size(), record));
  EXPECT_EQ(record.DevName, name);
  EXPECT_EQ(record.Version, "48.2.0.121");
  EXPECT_EQ(record.IPMode, 2);

  // A datagram longer than the receive buffer is read within it.
  Bytes huge = HandMadeReply();
  huge.resize(4000, 'x');
  EXPECT_TRUE(ParseDhSearchReply(huge.data(), huge.size(), record));
}

TEST(DhProtocol, SetRequestBytes) {
  TDevInfo s = ExpectedRecord();
  s.IPMode = 2;
  s.DevName = std::string(100, 'L');  // longer than its field: cut to 79
  const Bytes b = DhSetRequest(s, "admin", "pw");
  ASSERT_EQ(b.size(), 324u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'D', 'H', 0x02, 0x01}));
  EXPECT_EQ(TextAt(b, 4, 16), "192.168.1.20");
  EXPECT_EQ(TextAt(b, 20, 16), "255.255.255.0");
  EXPECT_EQ(TextAt(b, 36, 16), "192.168.1.1");
  EXPECT_EQ(TextAt(b, 52, 16), "8.8.8.8");
  EXPECT_EQ(TextAt(b, 68, 16), "8.8.4.4");
  EXPECT_EQ(Bytes(b.begin() + 84, b.begin() + 90), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(b[90], 0x90);
  EXPECT_EQ(b[91], 0x1F);
  EXPECT_EQ(Bytes(b.begin() + 92, b.begin() + 124), Bytes(32, 0));  // no device ID
  EXPECT_EQ(TextAt(b, 124, 80), std::string(79, 'L'));
  EXPECT_EQ(b[203], 0);
  EXPECT_EQ(TextAt(b, 204, 16), "48.2.0.121");
  EXPECT_EQ(TextAt(b, 236, 32), "admin");
  EXPECT_EQ(TextAt(b, 268, 32), "pw");
  EXPECT_EQ(b[301], 0);  // static
  EXPECT_EQ(Bytes(b.begin() + 302, b.end()), Bytes(22, 0));

  for (uint8_t mode : {0, 1}) {  // PPPoE and DHCP
    s.IPMode = mode;
    EXPECT_EQ(DhSetRequest(s, "", "")[301], 1);
  }
  // A MAC text that does not convert leaves the bytes zero from the bad pair on.
  s.MacNorm = "0011ZZ";
  const Bytes bad = DhSetRequest(s, "", "");
  EXPECT_EQ(Bytes(bad.begin() + 84, bad.begin() + 90), (Bytes{0x00, 0x11, 0, 0, 0, 0}));
}

TEST(DhProtocol, AckResult) {
  const Bytes yes = DhSetAck(0x8000);
  ASSERT_EQ(yes.size(), 328u);
  EXPECT_EQ(Bytes(yes.begin() + 324, yes.end()), (Bytes{0x00, 0x80, 0x00, 0x00}));
  EXPECT_TRUE(DhSetAckAccepted(yes.data(), yes.size()));
  const Bytes no = DhSetAck(0x8001);
  EXPECT_TRUE(IsDhSetAck(no.data(), no.size()));
  EXPECT_FALSE(DhSetAckAccepted(no.data(), no.size()));
  // An acknowledgement of 100 bytes reads its result as 0: refused.
  Bytes cut(yes.begin(), yes.begin() + 100);
  EXPECT_TRUE(IsDhSetAck(cut.data(), cut.size()));
  EXPECT_FALSE(DhSetAckAccepted(cut.data(), cut.size()));
  const Bytes req = DhSetRequest(ExpectedRecord(), "", "");
  EXPECT_FALSE(IsDhSetAck(req.data(), req.size()));
}

// ---------------------------------------------------------------------------------------------
// Search and set against a scripted peer on loopback.

namespace {

using fakes::PumpedHook;

// A camera on loopback at the mapped "DH" port.
class DhPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(peer_.Start(), 0);
    platform::net::MapPort(kDhPort, peer_.port());
    options_.search_local_port = 0;
    options_.set_local_port = 0;
    // A receiver lives three empty waits and a set request waits one for each datagram: long
    // enough that a loaded machine's late peer still answers within them. A test ends its
    // searcher by stopping it, which is at once; one that waits out a wait shortens it.
    options_.wait_ms = 5000;
    options_.empty_waits = 3;
  }
  void TearDown() override { platform::net::ClearPortMap(); }

  static TDevInfo Cam(const std::string& mac_norm, const std::string& ip) {
    TDevInfo d = ExpectedRecord();
    d.MacNorm = mac_norm;
    d.IP = ip;
    return d;
  }

  fakes::UdpPeer peer_;
  DhOptions options_;
  PumpedHook hook_;
};

// A reply to the sender, after `delay_ms`.
fakes::UdpReply Reply(Bytes bytes, int delay_ms = 0) {
  fakes::UdpReply r;
  r.bytes = std::move(bytes);
  r.delay_ms = delay_ms;
  return r;
}

// A free local port (another test process may take it in between, which only fails the bind).
uint16_t FreePort() {
  platform::net::UdpSocket s;
  return s.Bind(0) ? s.LocalPort() : 0;
}

}  // namespace

TEST_F(DhPeer, SearchDeliversEachReplyOnTheMainThread) {
  const TDevInfo cam = Cam("001A2B3C4D5E", "127.0.0.1");
  TDevInfo junk_header = cam;
  Bytes dx = DhSearchReply(junk_header);
  dx[1] = 'X';
  peer_.SetResponder([cam, dx](const fakes::ReceivedDatagram& d) {
    std::vector<fakes::UdpReply> replies;
    if (!IsDhProbe(d.bytes.data(), d.bytes.size())) return replies;
    // A camera that answers twice, a foreign datagram and a second camera.
    replies.push_back(Reply(DhSearchReply(cam)));
    replies.push_back(Reply(dx));
    replies.push_back(Reply(DhSearchReply(cam), 20));
    replies.push_back(Reply(DhSearchReply(Cam("001A2B3C4D5F", "127.0.0.2")), 40));
    return replies;
  });

  // The receiver must end by itself here: two empty waits of 1 s, still far beyond the replies.
  options_.wait_ms = 1000;
  options_.empty_waits = 2;
  DhSearcher searcher(hook_, options_);
  std::set<std::string> rows;  // one per MAC, as the device list keeps them
  std::vector<std::string> macs;
  const auto main = std::this_thread::get_id();
  bool off_main = false;
  ASSERT_TRUE(searcher.Search(kDhPort, [&](const TDevInfo& r) {
    off_main = off_main || std::this_thread::get_id() != main;
    macs.push_back(r.Mac);
    rows.insert(r.MacNorm.empty() ? r.Mac : r.MacNorm);
  }));
  ASSERT_TRUE(peer_.WaitForCount(1));
  const Bytes probe = peer_.Received()[0].bytes;
  EXPECT_EQ(probe, DhProbe());
  ASSERT_TRUE(hook_.PumpUntil([&] { return macs.size() == 3; }));
  EXPECT_FALSE(off_main);
  EXPECT_EQ(macs, (std::vector<std::string>{"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E",
                                            "00:1A:2B:3C:4D:5F"}));
  EXPECT_EQ(rows.size(), 2u);  // one row per MAC
  // The receiver ends by itself after its empty waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (searcher.Running() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(searcher.Running(), 0);
}

// Every camera of a large site answers the probe at once while the main thread is busy: the
// receiver drains the burst and the main thread gets every reply, in order.
TEST_F(DhPeer, BurstOfRepliesWhileTheMainThreadIsBusy) {
  constexpr int kCameras = 2000;
  std::vector<fakes::UdpReply> burst;
  std::vector<std::string> expected;
  for (int i = 0; i < kCameras; ++i) {
    char mac[13];
    std::snprintf(mac, sizeof mac, "0010%08X", i);
    burst.push_back(Reply(DhSearchReply(Cam(mac, "127.0.0.1"))));
    expected.push_back(MacBytesToText(burst.back().bytes.data() + 84));
  }
  peer_.SetResponder(fakes::ReplyWith(burst));
  DhSearcher searcher(hook_, options_);
  std::vector<std::string> macs;
  ASSERT_TRUE(searcher.Search(kDhPort, [&](const TDevInfo& r) { macs.push_back(r.Mac); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the main thread is busy
  ASSERT_TRUE(hook_.PumpUntil([&] { return macs.size() == kCameras; }, 20000));
  EXPECT_EQ(macs, expected);
}

TEST_F(DhPeer, ASecondSearchWhileTheFirstListensSendsNothing) {
  options_.search_local_port = FreePort();
  ASSERT_NE(options_.search_local_port, 0);
  const TDevInfo cam = Cam("001A2B3C4D5E", "127.0.0.1");
  peer_.SetResponder(fakes::ReplyWith({Reply(DhSearchReply(cam), 100)}));
  DhSearcher searcher(hook_, options_);
  int delivered = 0;
  ASSERT_TRUE(searcher.Search(kDhPort, [&](const TDevInfo&) { ++delivered; }));
  EXPECT_FALSE(searcher.Search(kDhPort, [&](const TDevInfo&) { ADD_FAILURE(); }));
  ASSERT_TRUE(hook_.PumpUntil([&] { return delivered == 1; }));
  EXPECT_EQ(peer_.Received().size(), 1u);
  EXPECT_EQ(searcher.Running(), 1);
}

TEST_F(DhPeer, StopDropsADeliveryWaitingForTheMainThread) {
  peer_.SetResponder(fakes::ReplyWith({Reply(DhSearchReply(Cam("001A2B3C4D5E", "127.0.0.1")))}));
  bool called = false;
  {
    DhSearcher searcher(hook_, options_);
    ASSERT_TRUE(searcher.Search(kDhPort, [&](const TDevInfo&) { called = true; }));
    // Wait, without running it, until the record is queued for the main thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hook_.Queued() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(hook_.Queued(), 1u);
    searcher.Stop();
    EXPECT_EQ(searcher.Running(), 0);
  }
  hook_.PumpUntil([&] { return hook_.Queued() == 0; }, 1000);
  EXPECT_FALSE(called);
}

TEST_F(DhPeer, SetNetworkOutcomes) {
  struct Case {
    const char* what;
    std::function<std::vector<fakes::UdpReply>(const fakes::ReceivedDatagram&)> answer;
    bool result;
    bool refused;  // an acknowledgement came and did not accept
    bool quiet;    // ends by a wait that passes quietly
  };
  const Case cases[] = {
      {"own broadcast echoed, then accepted",
       [](const fakes::ReceivedDatagram& d) {
         return std::vector<fakes::UdpReply>{Reply(d.bytes), Reply(DhProbe(), 5),
                                             Reply(DhSetAck(0x8000), 10)};
       },
       true, false, false},
      {"refused",
       [](const fakes::ReceivedDatagram& d) {
         return std::vector<fakes::UdpReply>{Reply(d.bytes), Reply(DhSetAck(0x0001), 10)};
       },
       false, true, false},
      {"acknowledgement of 100 bytes",
       [](const fakes::ReceivedDatagram&) {
         Bytes ack = DhSetAck(0x8000);
         ack.resize(100);
         return std::vector<fakes::UdpReply>{Reply(ack)};
       },
       false, true, false},
      {"first acknowledgement decides",
       [](const fakes::ReceivedDatagram&) {
         return std::vector<fakes::UdpReply>{Reply(DhSetAck(0)), Reply(DhSetAck(0x8000), 10)};
       },
       false, true, false},
      {"an empty datagram is skipped, then accepted",
       [](const fakes::ReceivedDatagram&) {
         return std::vector<fakes::UdpReply>{Reply(Bytes{}), Reply(DhSetAck(0x8000), 10)};
       },
       true, false, false},
      {"only the echo",
       [](const fakes::ReceivedDatagram& d) {
         return std::vector<fakes::UdpReply>{Reply(d.bytes)};
       },
       false, false, true},
      {"silence", [](const fakes::ReceivedDatagram&) { return std::vector<fakes::UdpReply>{}; },
       false, false, true},
  };
  TDevInfo settings = Cam("001A2B3C4D5E", "192.168.1.30");
  settings.IPMode = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_.ClearReceived();
    peer_.SetResponder(c.answer);
    // An answer always comes within the fixture's long wait; a quiet case waits out a short
    // one, bounded from above.
    DhOptions options = options_;
    if (c.quiet) options.wait_ms = 150;
    bool refused = !c.refused;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DhSetNetwork(options, settings, "admin", "pw", &refused), c.result);
    EXPECT_EQ(refused, c.refused);
    if (c.quiet) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    // Unanswered, the request may still be on its way to the peer's record.
    ASSERT_TRUE(peer_.WaitForCount(1));
    ASSERT_EQ(peer_.Received().size(), 1u);
    EXPECT_EQ(peer_.Received()[0].bytes, DhSetRequest(settings, "admin", "pw"));
  }
}

TEST_F(DhPeer, TarnSeriesSearchAndSet) {
  TTarnSeries tarn(hook_);
  tarn.set_dh_options(options_);
  const TDevInfo cam = Cam("001A2B3C4D5E", "127.0.0.1");
  peer_.SetResponder([cam](const fakes::ReceivedDatagram& d) {
    if (IsDhProbe(d.bytes.data(), d.bytes.size())) {
      return std::vector<fakes::UdpReply>{Reply(DhSearchReply(cam))};
    }
    return std::vector<fakes::UdpReply>{Reply(DhSetAck(kDhSetAccepted))};
  });
  std::vector<TDevInfo> found;
  tarn.Search(kDhPort, [&](const TDevInfo& r) { found.push_back(r); });
  ASSERT_TRUE(hook_.PumpUntil([&] { return found.size() == 1; }));
  EXPECT_EQ(found[0].IP, "127.0.0.1");
  // Address, port and current record play no part: the request goes by broadcast.
  EXPECT_TRUE(tarn.SetNetwork("10.9.9.9", 1, "admin", "pw", found[0], TDevInfo{}));
  // The driver's destructor joins the receiver, which may still be waiting.
}

// A hook the driver keeps (the program's): records reach the Qt main thread through the
// application's dispatcher.
TEST_F(DhPeer, OwnedHookDeliversThroughTheApplication) {
  auto tarn = std::make_unique<TTarnSeries>(std::make_unique<testutil::QtMainThreadHook>());
  tarn->set_dh_options(options_);
  peer_.SetResponder(fakes::ReplyWith({Reply(DhSearchReply(Cam("001A2B3C4D5E", "127.0.0.1")))}));
  int found = 0;
  tarn->Search(kDhPort, [&](const TDevInfo&) { ++found; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (found == 0 && std::chrono::steady_clock::now() < deadline) {
    testutil::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(found, 1);
  tarn->StopSearch();
  EXPECT_EQ(tarn->SearchesRunning(), 0);
}
