// Tests of the camera session: what it owns and releases, the order it shuts down in, and the
// PC's chosen adapter the easy steps fit a camera into.
#include "wizard/shell/camera_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "testing/qt_main_thread.h"
#include "testing/qt_pump.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/search_passes_test_util.h"
#include "wizard/shell/page_base.h"

namespace {

// Listeners on free ports, no outside library, no adapters unless a test gives some.
TCameraSessionSettings LoopbackSettings(std::shared_ptr<ITarnSeries> tarn) {
  TCameraSessionSettings settings;
  settings.listeners = {0, 0, 0, 0, 0, {}};
  settings.tarn = std::move(tarn);
  settings.library_folder = "/nonexistent-quorvin-test";
  settings.get_adapters = [](TAdapterList&) {};
  return settings;
}

std::unique_ptr<TNET_CARD> Card(const std::string& name, const std::string& ip,
                                const std::string& mask, const std::string& gateway) {
  auto card = std::make_unique<TNET_CARD>();
  card->Description = name;
  card->ConnectionName = name;
  card->IPAddress = ip;
  card->SubnetMask = mask;
  card->Gateway = gateway;
  return card;
}

// Keeps the program's driver of the test process as it was.
class CameraSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TarnDevice;
    TarnDevice.reset();
  }
  void TearDown() override { TarnDevice = saved_; }

  std::shared_ptr<ITarnSeries> saved_;
};

TEST_F(CameraSessionTest, MakesTheProgramsDriverWhenMissingAndReleasesOnlyWhatItMade) {
  {
    TCameraSession outer(LoopbackSettings(nullptr));
    ASSERT_NE(TarnDevice, nullptr);
    EXPECT_EQ(outer.Tarn(), TarnDevice);
    {
      // A second session finds the program's driver and shares it.
      TCameraSession inner(LoopbackSettings(nullptr));
      EXPECT_EQ(inner.Tarn(), TarnDevice);
    }
    EXPECT_NE(TarnDevice, nullptr) << "released by a session that did not make it";
  }
  EXPECT_EQ(TarnDevice, nullptr);

  // A driver brought in the settings is the session's alone; the program's stays untouched.
  testutil::QtMainThreadHook hook;
  auto given = testutil::LoopbackTarn(hook);
  {
    TCameraSession session(LoopbackSettings(given));
    EXPECT_EQ(session.Tarn(), given);
    EXPECT_EQ(TarnDevice, nullptr);
  }
  EXPECT_EQ(given.use_count(), 1);
}

TEST_F(CameraSessionTest, AdaptersAndTheChosenOnesAddressMaskAndGateway) {
  TCameraSessionSettings settings = LoopbackSettings(nullptr);
  int reads = 0;
  settings.get_adapters = [&reads](TAdapterList& list) {
    ++reads;
    list.push_back(Card("eth0", "192.0.2.20", "255.255.255.0", "192.0.2.1"));
    list.push_back(Card("wlan0", "198.51.100.7", "255.255.0.0", "198.51.100.254"));
  };
  TCameraSession session(settings);
  // Nothing is read before Start: no adapter, no address.
  EXPECT_TRUE(session.Adapters().empty());
  EXPECT_EQ(session.AdapterIP(), "");

  session.Start();
  session.Start();  // once
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(session.Adapters().size(), 2u);
  EXPECT_EQ(session.ChosenAdapter(), 0);  // the first one, as the advanced page shows it
  EXPECT_EQ(session.AdapterIP(), "192.0.2.20");
  EXPECT_EQ(session.AdapterMask(), "255.255.255.0");
  EXPECT_EQ(session.AdapterGateway(), "192.0.2.1");

  session.ChooseAdapter(1);
  EXPECT_EQ(session.AdapterIP(), "198.51.100.7");
  EXPECT_EQ(session.AdapterMask(), "255.255.0.0");
  EXPECT_EQ(session.AdapterGateway(), "198.51.100.254");

  for (int none : {-1, 2, 99}) {
    SCOPED_TRACE(none);
    session.ChooseAdapter(none);
    EXPECT_EQ(session.ChosenAdapter(), -1);
    EXPECT_EQ(session.AdapterIP(), "");
    EXPECT_EQ(session.AdapterGateway(), "");
  }
}

TEST_F(CameraSessionTest, WithoutAdaptersNoneIsChosen) {
  TCameraSession session(LoopbackSettings(nullptr));
  session.Start();
  EXPECT_EQ(session.ChosenAdapter(), -1);
  EXPECT_EQ(session.AdapterIP(), "");
  EXPECT_EQ(session.AdapterGateway(), "");
}

// The adapters read again, as the PC is connected and its connections change: the chosen one
// is followed by its name, else the first is chosen; every read is told to the watchers.
TEST_F(CameraSessionTest, ReadingTheAdaptersAgainFollowsTheChosenOne) {
  struct Nic {
    std::string name;
    std::string ip;
  };
  std::vector<Nic> pc;  // what the PC has at the next read
  TCameraSessionSettings settings = LoopbackSettings(nullptr);
  settings.get_adapters = [&pc](TAdapterList& list) {
    for (const Nic& nic : pc) list.push_back(Card(nic.name, nic.ip, "255.255.255.0", ""));
  };
  TCameraSession session(settings);
  int told = 0;
  platform::os::CallbackSubscription watch = session.OnAdaptersChanged.Add([&] { ++told; });
  session.Start();
  EXPECT_FALSE(session.AdapterHasAddress());

  struct Case {
    const char* what;
    std::vector<Nic> pc;
    int choose;      // chosen before the read; -2 leaves the choice as it is
    int chosen;      // after the read
    std::string ip;  // of the chosen one
  };
  const Case cases[] = {
      {"the PC is connected", {{"eth0", "192.0.2.20"}}, -2, 0, "192.0.2.20"},
      {"a second connection, the first stays chosen",
       {{"wlan0", "198.51.100.7"}, {"eth0", "192.0.2.20"}}, -2, 1, "192.0.2.20"},
      {"the chosen one changed its address",
       {{"wlan0", "198.51.100.7"}, {"eth0", "192.0.2.99"}}, 1, 1, "192.0.2.99"},
      {"the chosen one went: the first", {{"wlan0", "198.51.100.7"}}, -2, 0, "198.51.100.7"},
      {"none chosen: the first", {{"eth1", "203.0.113.5"}, {"wlan0", "198.51.100.7"}}, -1, 0,
       "203.0.113.5"},
      {"the PC is disconnected", {}, -2, -1, ""},
  };
  int reads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.choose != -2) session.ChooseAdapter(c.choose);
    pc = c.pc;
    session.ReadAdapters();
    EXPECT_EQ(told, 1 + ++reads);  // Start's read, then each
    EXPECT_EQ(session.Adapters().size(), c.pc.size());
    EXPECT_EQ(session.ChosenAdapter(), c.chosen);
    EXPECT_EQ(session.AdapterIP(), c.ip);
    EXPECT_EQ(session.AdapterHasAddress(), !c.ip.empty());
  }
}

// Close joins the listeners and the "DH" receivers before the list empties, so no camera
// reaches a list that is going away; a record delivered afterwards is refused.
TEST_F(CameraSessionTest, CloseStopsEveryReceiverBeforeTheListEmpties) {
  testutil::CameraPeers peers;
  ASSERT_TRUE(peers.Start());
  testutil::QtMainThreadHook hook;
  auto tarn = testutil::LoopbackTarn(hook, 3);
  peers.dh.SetResponder([](const fakes::ReceivedDatagram& d) -> std::vector<fakes::UdpReply> {
    if (!IsDhProbe(d.bytes.data(), d.bytes.size())) return {};
    TDevInfo camera;
    camera.Kind = DevKind::kDh;
    camera.Mac = "00:1A:2B:3C:4D:70";
    camera.IP = "127.0.0.40";
    camera.NetMask = "255.0.0.0";
    camera.HttpPort = 80;
    fakes::UdpReply reply;
    reply.bytes = DhSearchReply(camera);
    return {reply};
  });
  {
    TCameraSession session(LoopbackSettings(tarn));
    session.Start();
    EXPECT_TRUE(session.Passes().IdUDPServer1.IsActive());
    session.Passes().SearchRound(1, false);
    ASSERT_TRUE(testutil::PumpQtUntil([&] { return session.Devices().Count() == 1; }));
    session.Passes().SearchRound(2, false);  // a "DH" receiver is running again

    bool emptied = false;
    bool listening_when_emptied = true;
    int receivers_when_emptied = -1;
    auto sorted_sub = session.Devices().OnSorted.Add([&] {
      if (session.Devices().Count() != 0) return;
      emptied = true;
      SearchPasses& p = session.Passes();
      listening_when_emptied = p.IdUDPServer1.IsActive() || p.IdUDPServer2.IsActive() ||
                               p.IdUDPServer3.IsActive() || p.IdUDPServer4.IsActive() ||
                               p.IdUDPServer5.IsActive();
      receivers_when_emptied = tarn->SearchesRunning();
    });
    session.Close();
    EXPECT_TRUE(emptied);
    EXPECT_FALSE(listening_when_emptied);
    EXPECT_EQ(receivers_when_emptied, 0);
    EXPECT_TRUE(session.Closed());

    TDevInfo late;
    late.Kind = DevKind::kLibrary;
    late.Mac = "001A2B3C4D71";
    late.IP = "127.0.0.41";
    session.Passes().DeliverLibraryDevice(late);
    QCoreApplication::processEvents();
    EXPECT_EQ(session.Devices().Count(), 0);
  }  // the destructor closes again, harmlessly
  peers.Stop();
}

// The main window's host hands its session to every page it makes, when it makes it; a page
// made elsewhere keeps the session it was made with (none for step 1), whoever stores it.
TEST_F(CameraSessionTest, ThePageHostHandsItsSessionToEveryPageItMakes) {
  testutil::QtMainThreadHook hook;
  TCameraSession main_session(LoopbackSettings(testutil::LoopbackTarn(hook)));
  TCameraSession other(LoopbackSettings(testutil::LoopbackTarn(hook)));
  TCameraSession* seen_by_factory = nullptr;
  RegisterPageClass("TfrmEsy_Line", [&](TComponent* owner, TCameraSession* session) {
    seen_by_factory = session;
    return Create<TfrmPageBase>(owner, session);
  });
  {
    auto main = std::make_unique<TForm>(nullptr);
    auto* content = Create<TPanel>(main.get());
    content->SetParent(main.get());
    auto* caption = Create<TLabel>(main.get());
    caption->SetParent(main.get());
    PageHost host(main.get(), content, caption, &main_session);

    TfrmPageBase* made = host.ShowPage("TfrmEsy_Line");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(seen_by_factory, &main_session);
    EXPECT_EQ(made->Session(), &main_session);

    auto* step1 = Create<TfrmPageBase>(main.get());
    ASSERT_TRUE(host.SetPage("TfrmLinkSource", step1));
    EXPECT_EQ(step1->Session(), nullptr);

    auto* own = Create<TfrmPageBase>(main.get(), &other);
    ASSERT_TRUE(host.SetPage("TfrmEsy_DevList", own));
    EXPECT_EQ(own->Session(), &other);
  }
  ClearPageClassesForTesting();
}

}  // namespace
