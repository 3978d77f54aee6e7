// Tests of the discovery passes: the listeners' binding order, what each pass sends and through
// which listener (scripted peers on loopback stand in for the protocols' ports), the reply
// dispatch over crafted datagrams, the set command of each kind, the library's hand-over and
// closing, one run against a "DH" and a MO_I camera, and a flood on every listener.
#include "wizard/discovery/search_passes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/udp_socket.h"
#include "testing/qt_main_thread.h"
#include "testing/qt_pump.h"
#include "testing/udp_peer.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/probe_protocols.h"
#include "wizard/discovery/search_passes_test_util.h"
#include "wizard/discovery/search_protocols.h"
#include "wizard/discovery/search_protocols_test_util.h"

namespace {

using testutil::PumpQtUntil;

using fakes::Bytes;
using fakes::ReceivedDatagram;
using fakes::UdpPeer;
using fakes::UdpReply;


bool StartsWith(const Bytes& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// A MO_I search reply (body length 64) for `mac` at `ip` with system version `major`.1.2.3.
Bytes MoiReply(std::string_view mac, uint8_t major, const uint8_t ip[4]) {
  Bytes out(23 + 64, 0);
  std::memcpy(out.data(), "MO_I", 4);
  out[4] = 1;
  out[15] = 64;
  std::memcpy(out.data() + 23, mac.data(), std::min<size_t>(mac.size(), 13));
  std::memcpy(out.data() + 36, "MoiCam", 6);
  std::memcpy(out.data() + 57, ip, 4);
  const uint8_t rest[] = {255, 255, 255, 0, 10, 0, 0, 1, 8, 8, 8, 8};
  std::memcpy(out.data() + 61, rest, sizeof rest);
  const uint8_t versions[] = {major, 1, 2, 3, 4, 5, 6, 7};
  std::memcpy(out.data() + 77, versions, sizeof versions);
  out[86] = 81;
  return out;
}

TDevInfo DhCamera(const std::string& ip) {
  TDevInfo camera;
  camera.Kind = DevKind::kDh;
  camera.Mac = "00:1A:2B:3C:4D:01";
  camera.MacNorm = NormalizeMac(camera.Mac);
  camera.DevName = "DhCam";
  camera.IP = ip;
  camera.NetMask = "255.255.255.0";
  camera.Gateway = "10.0.0.1";
  camera.HttpPort = 80;
  camera.IPMode = 2;
  return camera;
}

SearchPassOptions AnyPorts() { return {0, 0, 0, 0, 0, {}}; }

// The outside library as a test scripts it; its destruction is the library's stop.
struct ScriptedLibrary : SearchLibrary {
  ~ScriptedLibrary() override {
    if (on_stop) on_stop();
  }
  bool Search() override { return search ? search() : false; }
  bool Config(const TDevInfo& settings) override { return config ? config(settings) : false; }

  SearchLibrary::Deliver deliver;  // what the passes gave it
  std::function<bool()> search;
  std::function<bool(const TDevInfo&)> config;
  std::function<void()> on_stop;
};

// A factory that makes a ScriptedLibrary and lets the test reach it through `made`.
SearchLibrary::Factory Scripted(ScriptedLibrary*& made) {
  return [&made](SearchLibrary::Deliver deliver) {
    auto library = std::make_unique<ScriptedLibrary>();
    library->deliver = std::move(deliver);
    made = library.get();
    return std::unique_ptr<SearchLibrary>(std::move(library));
  };
}

// One peer per fixed destination port, mapped in; the passes with their own "DH" driver.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peers_.Start());
    tarn_ = testutil::LoopbackTarn(hook_, 3);
    passes_ = std::make_unique<SearchPasses>(hook_, AnyPorts(), tarn_, Scripted(library_));
    passes_->Create();
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override {
    passes_.reset();
    tarn_.reset();
    peers_.Stop();
  }

  testutil::QtMainThreadHook hook_;
  testutil::CameraPeers peers_;
  std::shared_ptr<TTarnSeries> tarn_;
  std::unique_ptr<SearchPasses> passes_;
  ScriptedLibrary* library_ = nullptr;  // owned by passes_
};

TEST(SearchPassesBinding, ListenersBindInOrderAndMoveOnPastTakenPorts) {
  // Hold a port with five free ones after it; every listener then lands one port later.
  platform::net::UdpSocket held;
  uint16_t base = 0;
  for (int attempt = 0; attempt < 50 && base == 0; ++attempt) {
    held.Close();
    ASSERT_TRUE(held.Bind(0, "127.0.0.1"));
    const uint16_t candidate = held.LocalPort();
    if (candidate > 65000) continue;
    bool free = true;
    for (int i = 1; i <= 5 && free; ++i) {
      platform::net::UdpSocket probe;
      free = probe.Bind(static_cast<uint16_t>(candidate + i));
    }
    if (free) base = candidate;
  }
  ASSERT_NE(base, 0);
  testutil::QtMainThreadHook hook;
  SearchPassOptions options;
  options.server2_start = base;
  options.server1_start = static_cast<uint16_t>(base + 1);
  options.server3_start = static_cast<uint16_t>(base + 2);
  options.server4_start = static_cast<uint16_t>(base + 3);
  options.server5_start = static_cast<uint16_t>(base + 4);
  SearchPasses passes(hook, options, nullptr);
  passes.Create();
  EXPECT_EQ(passes.IdUDPServer2.Port(), base + 1);
  EXPECT_EQ(passes.IdUDPServer1.Port(), base + 2);
  EXPECT_EQ(passes.IdUDPServer3.Port(), base + 3);
  EXPECT_EQ(passes.IdUDPServer4.Port(), base + 4);
  EXPECT_EQ(passes.IdUDPServer5.Port(), base + 5);
}

// What one pass sends, by tick and library flag, and from which listener.
TEST_F(Discovery, EachPassSendsEveryProtocolAndImagiaEveryThirdTick) {
  struct Case {
    int tick;
    bool with_library;
    bool imagia;
  };
  const Case cases[] = {
      {0, false, true}, {3, false, true}, {4, false, false}, {6, true, true}, {5, true, false}};
  int library_calls = 0;
  library_->search = [&] {
    ++library_calls;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    peers_.ClearReceived();
    library_calls = 0;
    passes_->SearchRound(c.tick, c.with_library);
    ASSERT_TRUE(peers_.sq610.WaitForCount(1));
    ASSERT_TRUE(peers_.uisp.WaitForCount(1));
    ASSERT_TRUE(peers_.ctp.WaitForCount(1));
    ASSERT_TRUE(peers_.bin.WaitForCount(1));
    ASSERT_TRUE(peers_.dh.WaitForCount(1));
    ASSERT_TRUE(peers_.moi.WaitForCount(c.imagia ? 2 : 1));

    bool saw_imagia = false, saw_moi = false;
    for (const ReceivedDatagram& d : peers_.moi.Received()) {
      if (d.bytes == fakes::ToBytes("IMAGIAQUERY,0")) {
        saw_imagia = true;
        EXPECT_EQ(d.from_port, passes_->IdUDPServer1.Port());
      } else if (d.bytes == MoiSearchDatagram()) {
        saw_moi = true;
        EXPECT_EQ(d.from_port, passes_->IdUDPServer2.Port());
      }
    }
    EXPECT_EQ(saw_imagia, c.imagia);
    EXPECT_TRUE(saw_moi);
    EXPECT_EQ(peers_.sq610.Received()[0].bytes, Sq610SearchDatagram());
    EXPECT_EQ(peers_.sq610.Received()[0].from_port, passes_->IdUDPServer1.Port());
    EXPECT_EQ(peers_.uisp.Received()[0].bytes, fakes::ToBytes("uicam query"));
    EXPECT_EQ(peers_.uisp.Received()[0].from_port, passes_->IdUDPServer3.Port());
    EXPECT_EQ(peers_.ctp.Received()[0].bytes, fakes::ToBytes(CtpSearchText()));
    EXPECT_EQ(peers_.ctp.Received()[0].from_port, passes_->IdUDPServer4.Port());
    EXPECT_EQ(peers_.bin.Received()[0].bytes, BinSearchDatagram());
    EXPECT_EQ(peers_.bin.Received()[0].from_port, passes_->IdUDPServer5.Port());
    EXPECT_EQ(peers_.dh.Received()[0].bytes, DhProbe());
    EXPECT_EQ(library_calls, c.with_library ? 1 : 0);
  }
}

TEST_F(Discovery, TimerNeverAsksTheLibraryAndFindEmptiesTheListFirst) {
  int library_calls = 0;
  library_->search = [&] {
    ++library_calls;
    return true;
  };
  TDevInfo old = DhCamera("10.0.0.9");
  old.Kind = DevKind::kCtp;
  passes_->AddOrUpdateDevice(old);
  for (int tick = 0; tick < 3; ++tick) passes_->Timer1Timer(tick);
  EXPECT_EQ(library_calls, 0);
  EXPECT_EQ(passes_->List().Count(), 1);
  EXPECT_EQ(passes_->List().Item(0).TTL, 7);  // three ageing steps

  peers_.ClearReceived();
  passes_->btnFindClick();
  EXPECT_EQ(library_calls, 1);
  EXPECT_EQ(passes_->List().FindItemByMac(old.Mac), -1);
  ASSERT_TRUE(peers_.moi.WaitForCount(2));  // Find always sends the IMAGIA query
}

TEST_F(Discovery, PassWithDeadListenersSkipsTheirStepsAndGoesOn) {
  passes_->IdUDPServer1.Stop();
  passes_->IdUDPServer2.Stop();
  library_->search = []() -> bool { throw std::runtime_error("library failed"); };
  EXPECT_TRUE(passes_->SearchRound(0, true));
  EXPECT_TRUE(peers_.bin.WaitForCount(1));
  EXPECT_TRUE(peers_.ctp.WaitForCount(1));
  EXPECT_TRUE(peers_.uisp.WaitForCount(1));
  EXPECT_TRUE(peers_.dh.WaitForCount(1));
}

// The dispatch rules over crafted datagrams.
TEST_F(Discovery, DispatchTable) {
  const uint8_t ip[] = {10, 0, 0, 5};
  TDevInfo bin_camera = DhCamera("10.0.0.8");
  bin_camera.Mac = "001A2B3C4D5E";
  bin_camera.SerialNo = "01020304050607";
  struct Case {
    const char* what;
    Bytes datagram;
    bool accepted;
    int kind;
    bool known_form;  // what the listeners let through to the main thread
  };
  const Case cases[] = {
      {"MO_I version 32. whatever its MAC", MoiReply("ZZZ1B2C3D4E5F", 32, ip), true, 2, true},
      {"MO_I version 21. whatever its MAC", MoiReply("ZZZ1B2C3D4E5F", 21, ip), true, 2, true},
      {"MO_I version 5. with MAC 00A", MoiReply("00A1B2C3D4E5F", 5, ip), true, 2, true},
      {"MO_I version 5. with another MAC", MoiReply("00B1B2C3D4E5F", 5, ip), false, 2, true},
      {"MO_I that does not parse", fakes::ToBytes("MO_I garbage"), false, -1, false},
      {"MO_I search (our own broadcast)", MoiSearchDatagram(), false, -1, false},
      {"CTP reply as parsed", fakes::ToBytes("REPLY\r\n-mac 00:11:22:33:44:55\r\n-ip 10.0.0.7\r\n"),
       true, 5, true},
      {"0x10 description", testutil::BinDevice(bin_camera, 2, "1.2.3"), true, 8, true},
      {"0x10 greeting", testutil::BinHello(), false, -1, true},
      {"0x10 DDNS of a camera not listed", testutil::BinDdns("h.example.com", "ID", "pw"), false,
       -1, true},
      {"0x10 search (our own broadcast)", BinSearchDatagram(), false, -1, false},
      {"0x10 unknown type", Bytes{0x10, 0x10, 0x55, 0x8F, 0, 0, 0, 0}, false, -1, false},
      {"two bytes only", Bytes{0x10, 0x10}, false, -1, false},
      {"SQ610 reply", fakes::ToBytes("SQ610xxxxxxxx"), false, -1, false},
      {"IMAGIA text", fakes::ToBytes("IMAGIAQUERY,2,00:11"), false, -1, false},
      {"uisp reply", fakes::ToBytes("uisp0000"), false, -1, false},
      {"empty", Bytes{}, false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo record;
    EXPECT_EQ(passes_->DispatchReply(c.datagram.data(), c.datagram.size(), record), c.accepted);
    EXPECT_EQ(record.Kind, c.kind);
    EXPECT_EQ(SearchPasses::ReplyHasKnownForm(c.datagram.data(), c.datagram.size()), c.known_form);
  }
}

TEST_F(Discovery, BinGreetingIsAnsweredOnceAndDescriptionIsAnsweredAndListed) {
  const Bytes hello = testutil::BinHello();
  TDevInfo record;
  EXPECT_FALSE(passes_->DispatchReply(hello.data(), hello.size(), record));
  ASSERT_TRUE(peers_.bin.WaitForCount(1));
  EXPECT_EQ(peers_.bin.Received()[0].bytes, BinHelloAnswer(hello.data(), hello.size()));
  EXPECT_EQ(peers_.bin.Received()[0].from_port, passes_->IdUDPServer5.Port());
  EXPECT_EQ(passes_->List().Count(), 0);

  // From a camera on the wire: the description reaches the list through the listener.
  TDevInfo camera = DhCamera("10.0.0.8");
  camera.Mac = "001A2B3C4D5E";
  camera.SerialNo = "01020304050607";
  const Bytes device = testutil::BinDevice(camera, 2, "1.2.3");
  peers_.bin.ClearReceived();
  ASSERT_TRUE(peers_.bin.SendTo("127.0.0.1", passes_->IdUDPServer5.Port(), device));
  ASSERT_TRUE(PumpQtUntil([&] { return passes_->List().Count() == 1; }));
  EXPECT_EQ(passes_->List().Item(0).Kind, DevKind::kBin);
  EXPECT_EQ(passes_->List().Item(0).Mac, "001A2B3C4D5E");
  EXPECT_EQ(passes_->List().Selected(), 0);
  ASSERT_TRUE(peers_.bin.WaitForCount(1));
  EXPECT_EQ(
      BinDatagramType(peers_.bin.Received()[0].bytes.data(), peers_.bin.Received()[0].bytes.size()),
      BinType::kDeviceAnswer);
}

TEST_F(Discovery, BinDdnsUpdatesOnlyAListedCamerasDdnsTexts) {
  const Bytes ddns = testutil::BinDdns("host.example.com:8080", "ID7", "pw");
  TDevInfo record;
  EXPECT_FALSE(passes_->DispatchReply(ddns.data(), ddns.size(), record));  // not listed
  EXPECT_EQ(record.Kind, -1);

  struct Case {
    const char* what;
    std::string version;
    bool accepted;
  };
  const Case cases[] = {
      {"version 0.", "0.9", true}, {"version 10.", "10.1", true}, {"version 2.", "2.0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    passes_->List().ClearDeviceList();
    TDevInfo listed = DhCamera("10.0.0.8");
    listed.Kind = DevKind::kBin;
    listed.Mac = "001A2B3C4D5E";
    listed.Version = c.version;
    passes_->AddOrUpdateDevice(listed);
    TDevInfo out;
    ASSERT_EQ(passes_->DispatchReply(ddns.data(), ddns.size(), out), c.accepted);
    if (!c.accepted) continue;
    EXPECT_FALSE(passes_->AddOrUpdateDevice(out));
    const TDevInfo& row = passes_->List().Item(0);
    EXPECT_EQ(row.DdnsServer, "host.example.com:8080");
    EXPECT_EQ(row.DdnsId, "ID7");
    EXPECT_EQ(row.DdnsPwd, "pw");
    EXPECT_EQ(row.IP, "10.0.0.8");
    EXPECT_EQ(row.DevName, "DhCam");
  }
}

TEST_F(Discovery, LongDatagramIsCutToTheReceiveBuffer) {
  std::string reply = "REPLY\r\n-mac 00:11:22:33:44:55\r\n";
  reply += std::string(2000 - reply.size() - 20, 'x');
  reply += "\r\n-ip 10.0.0.99\r\n";  // beyond 1024 bytes: not read
  platform::net::Datagram datagram;
  datagram.bytes = fakes::ToBytes(reply);
  passes_->IdUDPServer1UDPRead(datagram);
  ASSERT_EQ(passes_->List().Count(), 1);
  EXPECT_EQ(passes_->List().Item(0).IP, "");
}

// Each kind's set goes through its listener to its port, on both apply routes.
TEST_F(Discovery, SettingsReachTheRightPortThroughTheRightListener) {
  using Route = SearchPasses::ApplyRoute;
  peers_.dh.SetResponder([](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (!IsDhSetRequest(d.bytes.data(), d.bytes.size())) return {};
    UdpReply ack;
    ack.bytes = DhSetAck(kDhSetAccepted);
    return {ack};
  });
  struct Case {
    const char* what;
    int kind;
    int sub_type;
    Route route;
    UdpPeer* peer;
    platform::net::UdpListener* from;  // null: not sent through a page listener
    std::string prefix;
  };
  const Case cases[] = {
      {"SQ610", 0, 0, Route::kApplyButton, &peers_.sq610, &passes_->IdUDPServer1, "SQ610"},
      {"IMAGIA", 1, 2, Route::kApplySettings, &peers_.moi, &passes_->IdUDPServer1,
       "IMAGIAQUERY,1,"},
      {"MO_I", 2, 0, Route::kApplyButton, &peers_.moi, &passes_->IdUDPServer2, "MO_I"},
      {"uisp", 3, 0, Route::kApplySettings, &peers_.uisp, &passes_->IdUDPServer3, "uisp"},
      {"CTP", 5, 0, Route::kApplyButton, &peers_.ctp, &passes_->IdUDPServer4, "CMD setip CTP/1.0"},
      {"0x10 from Apply", 8, 0, Route::kApplyButton, &peers_.bin, &passes_->IdUDPServer5,
       "\x10\x10\x02\x0F"},
      {"0x10 from ApplySettings", 8, 0, Route::kApplySettings, &peers_.bin, &passes_->IdUDPServer1,
       "\x10\x10\x02\x0F"},
      {"DH", 9, 0, Route::kApplySettings, &peers_.dh, nullptr, "DH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peers_.ClearReceived();
    TDevInfo current = DhCamera("10.0.0.8");
    current.Kind = c.kind;
    current.SubType = c.sub_type;
    current.Mac = c.kind == 9 ? "00:1A:2B:3C:4D:01" : "001A2B3C4D5E";
    current.SerialNo = "01020304050607";
    if (c.kind == 3) current.RawReply.assign(kUispSize, 0);
    TDevInfo settings = current;
    settings.IP = "10.0.0.30";
    settings.IPMode = 1;
    settings.Dns1 = "8.8.8.8";
    settings.Dns2 = "208.67.222.222";
    EXPECT_TRUE(passes_->SendSettings(c.route, current, settings, "admin", "secret"));
    ASSERT_TRUE(c.peer->WaitForCount(1));
    const ReceivedDatagram d = c.peer->Received()[0];
    EXPECT_TRUE(StartsWith(d.bytes, c.prefix));
    if (c.from) {
      EXPECT_EQ(d.from_port, c.from->Port());
    }
  }
}

TEST_F(Discovery, SettingsThatCannotBeSentReportFailure) {
  using Route = SearchPasses::ApplyRoute;
  int config_calls = 0;
  library_->config = [&](const TDevInfo& r) {
    ++config_calls;
    EXPECT_EQ(r.User, "typed");
    return true;
  };
  struct Case {
    const char* what;
    int kind;
    Route route;
    bool result;
  };
  const Case cases[] = {
      {"IMAGIA of another sub-type", 1, Route::kApplyButton, false},
      {"uisp without a raw reply", 3, Route::kApplyButton, false},
      {"library from ApplySettings", 4, Route::kApplySettings, false},
      {"library from Apply", 4, Route::kApplyButton, true},
      {"kind 6", 6, Route::kApplyButton, false},
      {"kind 7", 7, Route::kApplySettings, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo current = DhCamera("10.0.0.8");
    current.Kind = c.kind;
    TDevInfo settings = current;
    settings.User = "typed";
    EXPECT_EQ(passes_->SendSettings(c.route, current, settings, "u", "p"), c.result);
  }
  EXPECT_EQ(config_calls, 1);

  // A value the protocol refuses raises inside; the caller sees a failure and nothing goes out.
  TDevInfo current = DhCamera("10.0.0.8");
  current.Kind = DevKind::kCtp;
  TDevInfo settings = current;
  settings.DevName = "evil\r\n-pswd x";
  EXPECT_FALSE(
      passes_->SendSettings(SearchPasses::ApplyRoute::kApplyButton, current, settings, "u", "p"));
  settings = current;
  settings.IP = "not an address";
  current.Kind = settings.Kind = DevKind::kMoi;
  EXPECT_FALSE(
      passes_->SendSettings(SearchPasses::ApplyRoute::kApplyButton, current, settings, "u", "p"));
  // The DH driver waits for its acknowledgement; nobody answers here.
  current.Kind = settings.Kind = DevKind::kDh;
  settings.IP = "10.0.0.31";
  EXPECT_FALSE(
      passes_->SendSettings(SearchPasses::ApplyRoute::kApplyButton, current, settings, "u", "p"));
  EXPECT_EQ(
      peers_.ctp.Received().size() + peers_.sq610.Received().size() + peers_.uisp.Received().size(),
      0u);
  for (const ReceivedDatagram& d : peers_.moi.Received()) EXPECT_FALSE(StartsWith(d.bytes, "MO_I"));
}

// A hook that reports each post, so a test knows a hand-over is queued.
class ObservedHook : public platform::net::MainThreadHook {
 public:
  bool RunOnMainThread(std::function<void()> work) override {
    return inner_.RunOnMainThread(std::move(work));
  }
  bool PostToMainThread(std::function<void()> work) override {
    const bool queued = inner_.PostToMainThread(std::move(work));
    std::lock_guard<std::mutex> lock(mutex_);
    ++posts_;
    changed_.notify_all();
    return queued;
  }
  bool WaitForPost(int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return posts_ > 0; });
  }

 private:
  testutil::QtMainThreadHook inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int posts_ = 0;
};

TEST(SearchPassesLibrary, HandOverRunsOnTheMainThreadAndReturnsAfterIt) {
  ObservedHook hook;
  ScriptedLibrary* made = nullptr;
  SearchPasses passes(hook, AnyPorts(), nullptr, Scripted(made));
  EXPECT_EQ(made, nullptr) << "the library is made with the listeners";
  passes.Create();
  ASSERT_NE(made, nullptr);
  const SearchLibrary::Deliver deliver = made->deliver;
  std::atomic<bool> returned{false};
  int count_when_returned = -1;
  std::thread library([&] {
    TDevInfo record;  // lives on the library's stack only for the call
    record.Kind = DevKind::kLibrary;
    record.Mac = "001A2B3C4D5E";
    record.IPMode = 2;
    deliver(record);
    deliver(record);  // reported twice: one row
    returned = true;
  });
  ASSERT_TRUE(PumpQtUntil([&] { return returned.load(); }));
  library.join();
  count_when_returned = passes.List().Count();
  EXPECT_EQ(count_when_returned, 1);
  EXPECT_EQ(passes.List().Item(0).Kind, DevKind::kLibrary);
  EXPECT_EQ(passes.List().Selected(), 0);
  // Library rows never age.
  for (int i = 0; i < 40; ++i) passes.List().Age();
  EXPECT_EQ(passes.List().Count(), 1);
}

TEST(SearchPassesLibrary, CloseReleasesAWaitingHandOverAndStopsTheLibraryBeforeClearing) {
  ObservedHook hook;
  ScriptedLibrary* made = nullptr;
  SearchPasses passes(hook, AnyPorts(), nullptr, Scripted(made));
  passes.Create();
  ASSERT_NE(made, nullptr);
  TDevInfo listed;
  listed.Kind = DevKind::kCtp;
  listed.Mac = "AA";
  passes.AddOrUpdateDevice(listed);
  int rows_when_library_stopped = -1;
  made->on_stop = [&] { rows_when_library_stopped = passes.List().Count(); };

  std::thread library([&] {
    TDevInfo record;
    record.Kind = DevKind::kLibrary;
    record.Mac = "001A2B3C4D5E";
    passes.DeliverLibraryDevice(record);
  });
  ASSERT_TRUE(hook.WaitForPost());
  passes.Close();  // the main thread never ran the queued hand-over
  library.join();  // released by Close, not by the main thread
  EXPECT_EQ(rows_when_library_stopped, 1);
  EXPECT_EQ(passes.List().Count(), 0);
  // The queued hand-over runs now and must not add the camera to the closed list.
  QCoreApplication::processEvents();
  EXPECT_EQ(passes.List().Count(), 0);
  // Nothing reaches a closed object.
  passes.DeliverLibraryDevice(listed);
  platform::net::Datagram datagram;
  datagram.bytes = fakes::ToBytes("REPLY\r\n-mac 11\r\n");
  passes.IdUDPServer1UDPRead(datagram);
  EXPECT_EQ(passes.List().Count(), 0);
}

TEST_F(Discovery, CloseJoinsListenersAndDhSearchThenEmptiesTheList) {
  peers_.dh.SetResponder([](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (!IsDhProbe(d.bytes.data(), d.bytes.size())) return {};
    UdpReply reply;
    reply.bytes = DhSearchReply(DhCamera("10.0.0.40"));
    return {reply};
  });
  passes_->SearchRound(1, false);
  ASSERT_TRUE(PumpQtUntil([&] { return passes_->List().Count() == 1; }));
  passes_->SearchRound(2, false);  // a receiver is running again
  passes_->Close();
  EXPECT_FALSE(passes_->IdUDPServer1.IsActive());
  EXPECT_FALSE(passes_->IdUDPServer5.IsActive());
  EXPECT_EQ(tarn_->SearchesRunning(), 0);
  EXPECT_EQ(passes_->List().Count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(passes_->List().Count(), 0);
  passes_->Close();  // twice is harmless
}

// Closing must not sit out a "DH" receiver's wait: the stop wakes it. The wait here is far
// longer than any machine needs to close, so a receiver that is not woken fails the bound.
TEST_F(Discovery, CloseWakesADhReceiverInItsWait) {
  DhOptions dh = tarn_->dh_options();
  dh.wait_ms = 20000;
  dh.empty_waits = 1;
  tarn_->set_dh_options(dh);
  passes_->SearchRound(1, false);
  ASSERT_TRUE(peers_.dh.WaitForCount(1));  // the probe went out: the receiver is waiting
  ASSERT_EQ(tarn_->SearchesRunning(), 1);
  const auto started = std::chrono::steady_clock::now();
  passes_->Close();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(tarn_->SearchesRunning(), 0);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A "DH" camera and a MO_I camera answer the passes; both are listed within two passes, and a
// new address sent to the MO_I camera reaches it.
TEST_F(Discovery, CamerasOnLoopbackAreListedAndTakeANewAddress) {
  const uint8_t moi_ip[] = {10, 0, 0, 21};
  peers_.moi.SetResponder([&](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (d.bytes != MoiSearchDatagram()) return {};
    UdpReply reply;
    reply.bytes = MoiReply("00A1B2C3D4E5F", 32, moi_ip);
    return {reply};
  });
  peers_.dh.SetResponder([](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    UdpReply reply;
    if (IsDhProbe(d.bytes.data(), d.bytes.size())) {
      reply.bytes = DhSearchReply(DhCamera("10.0.0.22"));
    } else if (IsDhSetRequest(d.bytes.data(), d.bytes.size())) {
      reply.bytes = DhSetAck(kDhSetAccepted);
    } else {
      return {};
    }
    return {reply};
  });
  for (int tick = 0; tick < 2; ++tick) passes_->Timer1Timer(tick);
  ASSERT_TRUE(PumpQtUntil([&] { return passes_->List().Count() == 2; }));
  const int moi_row = passes_->List().FindItemByMac("00A1B2C3D4E5F");
  const int dh_row = passes_->List().FindItemByMac("00:1A:2B:3C:4D:01");
  ASSERT_GE(moi_row, 0);
  ASSERT_GE(dh_row, 0);
  EXPECT_EQ(passes_->List().Item(moi_row).IP, "10.0.0.21");
  EXPECT_EQ(passes_->List().Item(dh_row).IP, "10.0.0.22");

  const TDevInfo current = passes_->List().Item(moi_row);
  TDevInfo settings = current;
  settings.IP = "10.0.0.121";
  settings.Dns1 = "8.8.8.8";
  peers_.moi.ClearReceived();
  ASSERT_TRUE(passes_->SendSettings(SearchPasses::ApplyRoute::kApplyButton, current, settings,
                                    "admin", "pw"));
  // A search of the second pass may still be on its way to the camera: look for the set among
  // what arrives, not at the first datagram.
  const Bytes expected = MoiSetDatagram(settings, "admin", "pw");
  const auto set_arrived = [&] {
    for (const ReceivedDatagram& d : peers_.moi.Received())
      if (d.bytes == expected) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!set_arrived() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(set_arrived());

  const TDevInfo dh_current = passes_->List().Item(dh_row);
  settings = dh_current;
  settings.IP = "10.0.0.122";
  EXPECT_TRUE(passes_->SendSettings(SearchPasses::ApplyRoute::kApplySettings, dh_current, settings,
                                    "admin", "pw"));
}

// A flood on every listener while the main thread is away: junk and replies of made-up
// cameras, far more than the queues may hold. Each queue stays within its bytes, the junk is
// refused before it is queued, and once the flood is over the queues drain within their age
// limit and the made-up cameras age out by the list's own rules, leaving the real ones.
TEST(SearchPassesFlood, QueuesStayBoundedAndTheListIsCleanSoonAfter) {
  using namespace std::chrono_literals;
  testutil::CameraPeers peers;
  ASSERT_TRUE(peers.Start());
  const uint8_t moi_ip[] = {10, 0, 0, 21};
  const std::string ctp_reply = "REPLY\r\n-mac 00:11:22:33:44:55\r\n-ip 10.0.0.7\r\n";
  peers.moi.SetResponder([&](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (d.bytes != MoiSearchDatagram()) return {};
    UdpReply reply;
    reply.bytes = MoiReply("00A1B2C3D4E5F", 32, moi_ip);
    return {reply};
  });
  peers.ctp.SetResponder([&](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (d.bytes != fakes::ToBytes(CtpSearchText())) return {};
    UdpReply reply;
    reply.bytes = fakes::ToBytes(ctp_reply);
    return {reply};
  });
  const std::set<std::string> real = {"00A1B2C3D4E5F", "001122334455"};

  testutil::QtMainThreadHook hook;
  auto tarn = testutil::LoopbackTarn(hook, 3);
  SearchPasses passes(hook, AnyPorts(), tarn);
  platform::net::UdpListener* listeners[] = {&passes.IdUDPServer1, &passes.IdUDPServer2,
                                             &passes.IdUDPServer3, &passes.IdUDPServer4,
                                             &passes.IdUDPServer5};
  platform::net::DeliveryLimits limits;
  limits.bytes = 256 * 1024;
  limits.age = 1s;
  for (auto* l : listeners) l->SetQueueLimits(limits);
  passes.Create();

  // The flood, bounded in count and time, from a thread of its own; this thread, the main
  // thread, does not look at its events meanwhile.
  constexpr int kFlood = 40000;
  std::thread flood([&] {
    std::mt19937 random(42);
    auto hex = [&](int digits) {
      static const char kHex[] = "0123456789ABCDEF";
      std::string out;
      for (int i = 0; i < digits; ++i) out.push_back(kHex[random() % 16]);
      return out;
    };
    platform::net::UdpSocket sender;
    if (!sender.Bind(0, "127.0.0.1")) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int i = 0; i < kFlood && std::chrono::steady_clock::now() < deadline; ++i) {
      Bytes datagram;
      switch (i % 4) {
        case 0: {  // junk of any length and content
          datagram.resize(1 + random() % 1024);
          for (uint8_t& b : datagram) b = static_cast<uint8_t>(random());
          break;
        }
        case 1: {
          const uint8_t ip[] = {10, 9, static_cast<uint8_t>(random()), 1};
          datagram = MoiReply("00A" + hex(10), 32, ip);
          break;
        }
        case 2:
          datagram = fakes::ToBytes("REPLY\r\n-mac " + hex(12) + "\r\n-ip 10.8.0.1\r\n");
          break;
        default: {
          TDevInfo made_up = DhCamera("10.7.0.1");
          made_up.Mac = hex(12);
          made_up.SerialNo = hex(14);
          datagram = testutil::BinDevice(made_up, 2, "1.2.3");
          break;
        }
      }
      const uint16_t port = listeners[(i / 4) % 5]->Port();
      sender.SendTo("127.0.0.1", port, datagram.data(), datagram.size());
    }
  });
  flood.join();

  // What still waits is delivered or too old within the age limit.
  ASSERT_TRUE(PumpQtUntil(
      [&] {
        for (auto* l : listeners)
          if (l->QueuedBytes() > 0) return false;
        return true;
      },
      10000));

  // Empty queues do not mean the flood is over: more of it may still wait in a listener's socket
  // or on its receive thread, not yet counted nor listed, and would refresh made-up rows during
  // the passes below. A listener keeps the order of arrival, so once a greeting sent to it after
  // the flood has been answered, everything the flood left there has been delivered or dropped.
  // The system may drop a greeting (or its answer) while a socket is still full: one not
  // answered goes again.
  constexpr size_t kListeners = std::size(listeners);
  std::vector<Bytes> greetings;
  std::vector<Bytes> answers;
  for (size_t k = 0; k < kListeners; ++k) {
    Bytes hello = testutil::BinHello();
    hello[12] = static_cast<uint8_t>(0xA0 + k);  // comes back in the answer's block
    answers.push_back(BinHelloAnswer(hello.data(), hello.size()));
    greetings.push_back(std::move(hello));
  }
  peers.bin.ClearReceived();
  std::vector<bool> answered(kListeners, false);
  const auto all_answered = [&] {
    for (const ReceivedDatagram& d : peers.bin.Received())
      for (size_t k = 0; k < kListeners; ++k) answered[k] = answered[k] || d.bytes == answers[k];
    for (bool a : answered)
      if (!a) return false;
    return true;
  };
  platform::net::UdpSocket greeter;
  ASSERT_TRUE(greeter.Bind(0, "127.0.0.1"));
  bool drained = false;
  const auto drain_deadline = std::chrono::steady_clock::now() + 20s;
  while (!drained && std::chrono::steady_clock::now() < drain_deadline) {
    for (size_t k = 0; k < kListeners; ++k) {
      if (!answered[k])
        greeter.SendTo("127.0.0.1", listeners[k]->Port(), greetings[k].data(), greetings[k].size());
    }
    drained = PumpQtUntil(all_answered, 200);
  }
  ASSERT_TRUE(drained) << "a listener never answered the greeting behind the flood";

  uint64_t dropped = 0;
  uint64_t rejected = 0;
  for (auto* l : listeners) {
    EXPECT_LE(l->PeakQueuedBytes(), limits.bytes);
    dropped += l->QueueDropped();
    rejected += l->Rejected();
  }
  EXPECT_GT(dropped, 0u) << "the flood should have gone beyond the queues' bounds";
  EXPECT_GT(rejected, 0u) << "junk should be refused before it is queued";

  EXPECT_GT(passes.List().Count(), 2) << "made-up cameras should have reached the list";

  // Passes go on with the real cameras answering each one; the made-up ones answer no more.
  // 30 ticks is the longest life a row is given.
  for (int tick = 0; tick <= 30; ++tick) {
    passes.Timer1Timer(tick);
    ASSERT_TRUE(PumpQtUntil([&] {
      for (const std::string& mac : real) {
        const TDevInfo* row = passes.List().FindDeviceByMac(mac);
        if (row == nullptr || row->TTL != 10) return false;
      }
      return true;
    })) << "tick " << tick;
  }
  EXPECT_EQ(passes.List().Count(), 2);
  for (int i = 0; i < passes.List().Count(); ++i) {
    EXPECT_TRUE(real.count(passes.List().Item(i).Mac)) << passes.List().Item(i).Mac;
  }
  passes.Close();
  peers.Stop();
}

}  // namespace
