// Tests of step 4, the IP step: the new settings as a table (the derivation, its mended host
// number, keep and error cases), and the page's paths against loopback peers with the waits on
// a fake clock: keep, DHCP, the failures, a run superseded or left by Back, closing during a
// wait, and Next with its login confirmation.
#include "wizard/pages/esy_set_ip.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/os/shell.h"
#include "platform/ui/dialog_service.h"
#include "testing/http_server.h"
#include "testing/qt_input.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/esy_dev_list.h"

namespace {

using easytest::Camera;
using testutil::PumpQtUntil;
using platform::ui::ScriptedDialogs;

TDevInfo Factory(const std::string& mac) {
  TDevInfo d = Camera(2, mac, "192.168.1.126");
  d.HttpPort = 81;
  d.DataPort = 554;
  return d;
}

TEST(EasyIpPlan, NewSettings) {
  struct Case {
    const char* what;
    TDevInfo camera;
    std::string pc;
    int clock_ms;
    std::vector<std::string> avoid;
    TEasyIpPlan::Action action;
    std::string ip;  // of New (when written)
    int http_port;
    int data_port;
  };
  TDevInfo dhcp = Camera(2, "00:11:22:33:44:55", "192.168.0.50");
  dhcp.IPMode = 1;
  TDevInfo port81 = Camera(2, "00:11:22:33:44:05", "192.168.0.50");
  port81.HttpPort = 81;
  TDevInfo octet200 = Camera(2, "00:11:22:33:44:37", "10.0.1.200");  // 0x37 = 55
  TDevInfo octet254 = Camera(2, "00:00:00:00:00:00", "10.0.1.254");
  TDevInfo octet5 = Camera(2, "00:00:00:00:00:05", "10.0.1.5");
  const std::string pc = "192.168.0.10";
  const Case cases[] = {
      {"factory camera, MAC ending 1A:2B", Factory("00:11:22:33:1A:2B"), pc, 0, {},
       TEasyIpPlan::kWrite, "192.168.0.169", 1124, 554 + 2043},
      {"last pair 00 takes the one before", Factory("00:11:22:33:44:00"), pc, 0, {},
       TEasyIpPlan::kWrite, "192.168.0.194", 1081 + 0x44, 554 + 2000 + 0x44},
      {"a pair that is no hex is passed over", Factory("00:11:22:33:44:ZZ"), pc, 0, {},
       TEasyIpPlan::kWrite, "192.168.0.194", 1081 + 0x44, 554 + 2000 + 0x44},
      {"no separators: the last pair", Factory("001A2B3C4D5E"), pc, 0, {}, TEasyIpPlan::kWrite,
       "192.168.0.220", 1081 + 0x5E, 554 + 2000 + 0x5E},
      {"no separators, stepped by three as written", Factory("001A2B3C4D00"), pc, 0, {},
       TEasyIpPlan::kWrite, "192.168.0.67", 1081 + 0xC4, 554 + 2000 + 0xC4},
      {"all pairs 00: the clock", Factory("00:00:00:00:00:00"), pc, 7, {}, TEasyIpPlan::kWrite,
       "192.168.0.133", 1088, 554 + 2007},
      {"empty MAC: the clock", Factory(""), pc, 999, {}, TEasyIpPlan::kWrite, "192.168.0.105",
       1081 + 999, 554 + 2000 + 999},
      {"200 + 55 = 255 is no host: wraps past the gateway and a listed camera", octet200,
       "10.0.0.3", 0, {"10.0.0.2"}, TEasyIpPlan::kWrite, "10.0.0.4", 80, 554 + 2055},
      {"254 + 256 = 510 mod 255 = 0 is no host: past the gateway", octet254, "10.0.0.3", 256, {},
       TEasyIpPlan::kWrite, "10.0.0.2", 80, 554 + 2256},
      {"the PC's own number is passed over", octet5, "10.0.0.10", 0, {}, TEasyIpPlan::kWrite,
       "10.0.0.11", 80, 554 + 2005},
      {"another camera's number is passed over", octet5, "10.0.0.10", 0, {"10.0.0.11"},
       TEasyIpPlan::kWrite, "10.0.0.12", 80, 554 + 2005},
      {"in the subnet, port 80, static: nothing to write",
       Camera(2, "00:11:22:33:44:55", "192.168.0.50"), pc, 0, {}, TEasyIpPlan::kKeep, "", 0, 0},
      {"in the subnet with DHCP: only made static", dhcp, pc, 0, {}, TEasyIpPlan::kWrite,
       "192.168.0.50", 80, 554},
      {"in the subnet with port 81: keeps its address", port81, pc, 0, {}, TEasyIpPlan::kWrite,
       "192.168.0.50", 1086, 554 + 2005},
      {"no PC address", Factory("00:11:22:33:44:55"), "", 0, {}, TEasyIpPlan::kError, "", 0, 0},
      {"camera address not dotted", Camera(2, "00:11:22:33:44:55", "cam.local"), pc, 0, {},
       TEasyIpPlan::kError, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The gateway of the PC's network is x.x.x.1 in every case.
    const std::string gateway = c.pc.empty() ? "" : c.pc.substr(0, c.pc.rfind('.')) + ".1";
    const TEasyIpPlan plan = PlanNewSettings(c.camera, c.pc, gateway, c.clock_ms, c.avoid);
    ASSERT_EQ(plan.action, c.action);
    if (plan.action != TEasyIpPlan::kWrite) continue;
    EXPECT_EQ(plan.New.IP, c.ip);
    EXPECT_EQ(plan.New.HttpPort, c.http_port);
    EXPECT_EQ(plan.New.DataPort, c.data_port);
    EXPECT_EQ(plan.New.IPMode, 2);
    EXPECT_EQ(plan.New.Mac, c.camera.Mac);
    EXPECT_EQ(plan.New.NetMask, c.camera.NetMask);
    if (std::string(c.what).find("DHCP") != std::string::npos) {
      TDevInfo expected = c.camera;
      expected.IPMode = 2;
      EXPECT_EQ(plan.New, expected);
    } else {
      EXPECT_EQ(plan.New.Gateway, gateway);
      EXPECT_EQ(plan.New.Dns1, "8.8.8.8");
      EXPECT_EQ(plan.New.Dns2, "208.67.222.222");
    }
  }
}

TEST(EasyIpPlan, SameSubnetAndSubnetIp) {
  EXPECT_TRUE(SameSubnet24("192.168.0.5", "192.168.0.200"));
  EXPECT_FALSE(SameSubnet24("192.168.1.5", "192.168.0.5"));
  EXPECT_FALSE(SameSubnet24("", ""));
  EXPECT_EQ(MakeSubnetIp("192.168.0.10", 200, 55), "192.168.0.255");
  EXPECT_EQ(MakeSubnetIp("192.168.0.10", 254, 256), "192.168.0.0");
  EXPECT_EQ(MacSeed("00:1A:2B:5E:00:01"), 1);
  EXPECT_EQ(MacSeed("00:00"), -1);
}

// A fake clock that lets the test act at chosen moments of the page's waits.
class StepClock : public platform::os::FakeClock {
 public:
  void SleepMs(int64_t ms) override {
    FakeClock::SleepMs(ms);
    ++sleeps;
    if (on_sleep) on_sleep(sleeps);
  }
  int sleeps = 0;
  std::function<void(int sleeps)> on_sleep;
};

class SetIp : public easytest::EasyPages {
 protected:
  void SetUp() override {
    EasyPages::SetUp();
    opened_.clear();
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      opened_.push_back(argv.back());
      return true;
    });
    ASSERT_NE(web_.Start(0), 0);
  }
  void TearDown() override {
    platform::os::SetLauncherForTesting(nullptr);
    web_.Stop();
    EasyPages::TearDown();
  }

  // The advanced page with `camera` listed and chosen, and step 4 made (not shown yet). The
  // PC is 127.0.0.1/8, gateway 127.0.0.254; when not `connected`, it has no adapter.
  TfrmEsy_SetIP& Prepare(const TDevInfo& camera, bool connected = true) {
    UseLoopbackPc();
    if (!connected) pc_ip.clear();
    MakeHost();
    RegisterEsySetIpPage();
    RegisterEsyDevListPage();
    RegisterStubPage("TfrmEsy_Line", "stubLine");
    adv_->Passes().AddOrUpdateDevice(camera);
    Global::SelectedMac = camera.Mac;
    Global::SelectedIp = camera.IP;
    Global::CamUser = "admin";
    Global::CamPassword = "";
    page_ = dynamic_cast<TfrmEsy_SetIP*>(host_->ShowPage("TfrmEsy_SetIP"));
    page_->Timer2->SetEnabled(false);  // the test starts the run
    page_->SetClock(clock_);
    return *page_;
  }
  TDevInfo WebCamera(int kind, const std::string& ip = "127.0.0.1") {
    TDevInfo d = Camera(kind, "00:1A:2B:5E:00:01", ip);
    d.HttpPort = web_.port();
    return d;
  }
  bool Succeeded() { return page_->lblOK->Visible() && page_->Buttons.btnNext->Visible(); }

  StepClock clock_;
  fakes::HttpServer web_;
  TfrmEsy_SetIP* page_ = nullptr;
  std::vector<std::string> opened_;
};

// A camera that fits the PC's network is not written: the check starts at once, the LAN URL
// shows, Next appears, Open hands the URL to the browser.
TEST_F(SetIp, KeepChecksAtOnce) {
  Prepare(WebCamera(9));
  page_->StartSetIP();
  EXPECT_EQ(page_->lblChecking->Caption(), "Checking...");
  ASSERT_TRUE(PumpQtUntil([&] { return Succeeded(); }));
  const std::string url = "http://127.0.0.1:" + std::to_string(web_.port());
  EXPECT_EQ(page_->edLanUrl->Text(), url);
  EXPECT_FALSE(page_->lblChecking->Visible());
  EXPECT_EQ(page_->lblDevAuthInfo->Caption(),
            "Note: Default username is \"rediz\", password is blank.");
  EXPECT_EQ(clock_.sleeps, 0);
  page_->spbOpenLanUrl->Click();
  EXPECT_EQ(opened_, (std::vector<std::string>{url}));
  // Return in the URL box opens it too, and stays on the step (it used to go on and ask for
  // the login).
  ScriptedDialogs dialogs;
  page_->edLanUrl->SetFocus();
  testutil::SendKey(page_->edLanUrl->Widget(), Qt::Key_Return);
  EXPECT_EQ(opened_, (std::vector<std::string>{url, url}));
  EXPECT_EQ(Shown(), page_);
  EXPECT_TRUE(dialogs.modal_forms.empty());
}

// A camera that does not answer at its address: IDS_CANNOTVISIT, Next stays hidden; a kind-5
// camera's note is the default-account text.
TEST_F(SetIp, NoAnswerHidesNext) {
  TDevInfo camera = WebCamera(5);
  web_.Stop();
  Prepare(camera);
  page_->StartSetIP();
  EXPECT_EQ(page_->lblDevAuthInfo->Caption(), "Default username is \"rediz\", password is \"rediz\".");
  ASSERT_TRUE(PumpQtUntil([&] { return page_->lblChecking->Caption().starts_with("Camera can"); },
                        15000));
  EXPECT_TRUE(page_->lblChecking->Visible());
  EXPECT_FALSE(page_->Buttons.btnNext->Visible());
  EXPECT_FALSE(page_->edLanUrl->Visible());
  EXPECT_FALSE(page_->Image1->Visible());
}

// A DHCP camera in the PC's network gets the set command (static mode), waits 30 s on the
// clock, is found at its address and checked.
TEST_F(SetIp, DhcpCameraIsMadeStatic) {
  TDevInfo camera = WebCamera(2);
  camera.IPMode = 1;
  Prepare(camera);
  page_->StartSetIP();
  ASSERT_TRUE(PumpQtUntil([&] { return Succeeded(); }));
  EXPECT_EQ(clock_.sleeps, 300);
  ASSERT_GE(peers_.moi.Received().size(), 1u);
  EXPECT_EQ(Global::SelectedIp, "127.0.0.1");
}

// Failures end in IDS_CONFIGUR_ERROR and a return to step 3 after 200 ms: no PC address, an
// apply the camera does not acknowledge or refuses, a camera that never shows up at its new
// address (or shows up there under another MAC). Back on step 3 a box keeps the error readable
// until the user closes it, with what failed where the wizard knows it.
TEST_F(SetIp, FailuresGoBackToStep3AndSayWhy) {
  const std::string error =
      "Equipment configuration parameter error, please return the equipment list to choose!";
  struct Case {
    const char* what;
    bool no_adapter;
    int kind;
    bool impostor;  // another camera answers at the new address
    bool refuse;    // the "DH" camera acknowledges the set with a refusal
    int sleeps;
    const char* reason;  // the start of the second paragraph of the box; "" none
  };
  const Case cases[] = {
      {"no adapter", true, 2, false, false, 0, "No network adapter of this computer has an IPv4"},
      {"DH set not acknowledged", false, 9, false, false, 0, ""},
      {"DH set refused", false, 9, false, true, 0, "The camera refused the wizard's login."},
      {"never shows up", false, 2, false, false, 800,
       "The camera did not come back at its new "
       "address 127."},
      {"another camera at the new address", false, 2, true, false, 800,
       "The camera did not come back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDialogs dialogs;
    if (c.refuse) {
      fakes::UdpReply refusal;
      refusal.bytes.assign(kDhSetAckSize, 0);
      refusal.bytes[0] = 'D';
      refusal.bytes[1] = 'H';
      refusal.bytes[2] = 0x02;
      refusal.bytes[3] = 0x08;
      peers_.dh.SetResponder(fakes::ReplyWith({refusal}));
    }
    TDevInfo camera = WebCamera(c.kind, "127.0.1.20");
    Prepare(camera, !c.no_adapter);
    if (c.impostor) {
      adv_->Passes().AddOrUpdateDevice(Camera(2, "00:1A:2B:5E:00:99", "127.0.0.21"));
    }
    page_->StartSetIP();
    EXPECT_EQ(page_->lblChecking->Caption(), error);
    EXPECT_FALSE(page_->Image1->Visible());
    EXPECT_EQ(clock_.sleeps, c.sleeps + 1);  // the waits, then the 200 ms pause
    EXPECT_EQ(Shown()->Name(), "frmEsy_DevList");
    EXPECT_EQ(Global::SelectedIp, "127.0.1.20");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const ScriptedDialogs::Message& box = dialogs.messages[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.Icon(), platform::ui::MB_ICONERROR);
    if (*c.reason == 0) {
      EXPECT_EQ(box.text, error);
    } else {
      EXPECT_TRUE(box.text.starts_with(error + "\r\n\r\n" + c.reason)) << box.text;
    }
    peers_.dh.SetResponder(fakes::Silent());
    TearDown();
    clock_.sleeps = 0;
    SetUp();
  }
}

// The box of a PC without an IPv4 address says to connect it and choose the camera again; doing
// so works without a restart: step 4 reads the adapters again when none has an address, and the
// advanced page lists what it found. A PC with an address is not read again.
TEST_F(SetIp, APcConnectedAfterTheBoxIsSeen) {
  ScriptedDialogs dialogs;
  Prepare(WebCamera(9), false);
  EXPECT_EQ(adapter_reads, 1);
  page_->StartSetIP();
  EXPECT_EQ(adapter_reads, 2);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].text.find("No network adapter of this computer has an IPv4"),
            std::string::npos);
  EXPECT_EQ(Shown()->Name(), "frmEsy_DevList");

  UseLoopbackPc();  // the user connects the PC and chooses the camera again
  host_->ShowPage("TfrmEsy_SetIP");
  page_->Timer2->SetEnabled(false);
  page_->StartSetIP();
  EXPECT_EQ(adapter_reads, 3);
  ASSERT_TRUE(PumpQtUntil([&] { return Succeeded(); }));
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(adv_->cmbCards->Items().Count(), 1);
  EXPECT_EQ(adv_->cmbCards->ItemIndex(), 0);
  EXPECT_EQ(adv_->edCurIP->Text(), "127.0.0.1");
  EXPECT_EQ(adv_->edCurGate->Text(), "127.0.0.254");

  page_->StartSetIP();
  EXPECT_EQ(adapter_reads, 3);
}

// Back during the wait, then step 3's Next: the new run starts inside the old one's wait; the
// old run ends without a word (no Back, no SelectedIp, no check).
TEST_F(SetIp, ANewerRunSupersedesTheWaitingOne) {
  TDevInfo moving = WebCamera(2, "127.0.1.20");
  Prepare(moving);
  const TDevInfo fits = WebCamera(9);
  bool nested = false;
  clock_.on_sleep = [&](int sleeps) {
    if (sleeps != 10 || nested) return;
    nested = true;
    page_->Back();
    adv_->Passes().AddOrUpdateDevice(fits);
    Global::SelectedMac = fits.Mac;  // the same MAC is another row now: use the fitting one
    Global::SelectedIp = fits.IP;
    host_->ShowPage("TfrmEsy_SetIP");
    page_->Timer2->SetEnabled(false);
    page_->StartSetIP();  // keep case: checks at once
  };
  page_->StartSetIP();
  EXPECT_TRUE(nested);
  EXPECT_EQ(clock_.sleeps, 10);  // the old run stopped at its next step
  EXPECT_EQ(Shown(), page_);
  ASSERT_TRUE(PumpQtUntil([&] { return Succeeded(); }));
  EXPECT_EQ(page_->Run(), 2);
  EXPECT_EQ(Global::SelectedIp, "127.0.0.1");
}

// Back during the wait: the wait runs on and reports on the hidden page, but does not send the
// user anywhere; closing the page ends a wait at once.
TEST_F(SetIp, BackLeavesTheWaitRunningAndClosingEndsIt) {
  Prepare(WebCamera(2, "127.0.1.20"));
  clock_.on_sleep = [&](int sleeps) {
    if (sleeps == 5) {
      page_->Back();
      host_->ShowPage("TfrmEsy_Line");
    }
  };
  page_->StartSetIP();
  EXPECT_EQ(clock_.sleeps, 801);
  EXPECT_EQ(Shown()->Name(), "stubLine");
  EXPECT_TRUE(page_->lblChecking->Caption().starts_with("Equipment configuration"));

  host_->ShowPage("TfrmEsy_SetIP");
  page_->Timer2->SetEnabled(false);
  clock_.sleeps = 0;
  clock_.on_sleep = [&](int sleeps) {
    if (sleeps == 3) page_->Close();
  };
  page_->StartSetIP();
  EXPECT_EQ(clock_.sleeps, 3);
}

// Next: refused without a camera; with the login confirmed it skips the dialog; a kind-3
// camera, whose login cannot be tested, is not held at this step; a refused login asks, and
// the typed login is kept trimmed.
TEST_F(SetIp, NextConfirmsTheLogin) {
  fakes::HttpServer cgi;
  cgi.Handle("/get_params.cgi", [](const fakes::HttpRecordedRequest& r) {
    return fakes::Text(200, r.QueryValue("user") == "boss" ? "var id='x';" : "Auth Failed");
  });
  ASSERT_NE(cgi.Start(0), 0);
  TDevInfo moi = Camera(2, "00:1A:2B:5E:00:02", "127.0.0.2");
  moi.HttpPort = cgi.port();
  Prepare(moi);
  adv_->Passes().AddOrUpdateDevice(Camera(3, "00:1A:2B:5E:00:03", "127.0.0.3"));

  {
    SCOPED_TRACE("no camera");
    Global::SelectedMac = "none";
    Global::SelectedIp = "none";
    EXPECT_FALSE(page_->Next());
  }
  {
    SCOPED_TRACE("already confirmed");
    Global::SelectedMac = moi.Mac;
    Global::Authenticated = true;
    ScriptedDialogs dialogs;
    EXPECT_TRUE(page_->Next());
    EXPECT_TRUE(dialogs.modal_forms.empty());
  }
  {
    SCOPED_TRACE("kind 3");
    Global::SelectedMac = "00:1A:2B:5E:00:03";
    Global::Authenticated = false;
    ScriptedDialogs dialogs;
    EXPECT_TRUE(page_->Next());
    EXPECT_TRUE(dialogs.modal_forms.empty());
    EXPECT_TRUE(Global::Authenticated);
  }
  {
    SCOPED_TRACE("refused, then cancelled or typed");
    Global::SelectedMac = moi.Mac;
    for (bool ok : {false, true}) {
      Global::Authenticated = false;
      Global::CamUser = "admin";
      ScriptedDialogs dialogs;
      dialogs.AnswerModal([ok](TForm& form) {
        auto& auth = dynamic_cast<TfrmAuthInput&>(form);
        auth.edUser->SetText("  boss ");
        auth.edPwd->SetText(" pw ");
        return ok ? mrOk : mrCancel;
      });
      EXPECT_EQ(page_->Next(), ok);
      EXPECT_EQ(Global::Authenticated, ok);
      EXPECT_EQ(dialogs.modal_forms.size(), 1u);
      EXPECT_EQ(Global::CamUser, ok ? "boss" : "admin");
    }
    EXPECT_EQ(Global::CamPassword, "pw");
  }
}

}  // namespace
