// The easy road end to end, headless, against the camera simulator: a "DH" camera at
// 127.0.1.20 and a MO_I camera, the PC at 127.0.0.1/8 with gateway 127.0.0.254. Search passes
// driven by the test fill step 3; the "DH" camera is chosen; step 4 derives 127.0.0.21 (R = 1
// from its MAC), the set reaches the simulator, the camera answers there, its page is fetched,
// its LAN URL shows, and Next confirms the factory login without a dialog. Step 5 scans the
// camera's networks, applies one and waits for the restart; step 6 checks the camera's DDNS
// registration with a scripted service. Step 7 finds the camera unreachable from outside, maps
// its port on the router through a fake plug-in and checks again; step 8 shows both addresses
// and "Set Other Camera" returns to step 3.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/dialog_service.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/ddns_service_sim.h"
#include "testing/mains/harness.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/esy_chk_ddns.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_port_forward.h"
#include "wizard/pages/esy_sel_access.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/esy_set_wifi.h"
#include "wizard/pages/port_forward.h"
#include "wizard/router/router_test_util.h"

namespace {

using testutil::PumpQtUntil;

// The page's waits on a fake clock; every second of it is one search pass of the advanced
// page, and each step gives the simulator a moment of real time to answer.
class SearchingClock : public platform::os::FakeClock {
 public:
  void SleepMs(int64_t ms) override {
    FakeClock::SleepMs(ms);
    elapsed_ += ms;
    if (elapsed_ >= 1000) {
      elapsed_ = 0;
      if (on_second) on_second();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::function<void()> on_second;

 private:
  int64_t elapsed_ = 0;
};

class EasyRoad : public easytest::EasyPages {};

TEST_F(EasyRoad, ChooseSetCheckAndConfirm) {
  // A "DH" camera, then a MO_I camera.
  camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(2);
  options.customize = [](int index, camera_sim::SimCamera& camera) {
    if (index != 0) return;
    camera.ip = "127.0.1.20";
    camera.netmask = "255.255.255.0";
    camera.gateway = "127.0.1.1";
    camera.user = "rediz";  // the factory login
    camera.password = "";
  };
  camera_sim::CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  platform::net::MapPort(8600, sim.DhPort());
  platform::net::MapPort(10000, sim.MoiPort());

  UseLoopbackPc();
  MakeHost();
  RegisterEsyDevListPage();
  RegisterEsySetIpPage();
  RegisterEsySetWifiPage();
  RegisterEsyChkDdnsPage();
  RegisterEsyPortForwardPage();
  RegisterEsySelAccessPage();

  // Step 3 fills from the search passes.
  auto* step3 = dynamic_cast<TfrmEsy_DevList*>(host_->ShowPage("TfrmEsy_DevList"));
  step3->Timer1->SetEnabled(false);
  ASSERT_TRUE(PumpQtUntil(
      [&] {
        adv_->Timer1Timer();
        PumpQtUntil([] { return false; }, 50);
        step3->Timer1Timer(true);
        return step3->ListView1->ItemCount() == 2;
      },
      15000));
  const int row = step3->FindRowByMac("00:1A:2B:5E:00:01");
  ASSERT_GE(row, 0);
  EXPECT_EQ(step3->ListView1->Items(row)->SubItem(2), "127.0.1.20");
  step3->ListView1->SetItemIndex(row);

  platform::ui::ScriptedDialogs dialogs;
  step3->Next();
  auto* step4 = dynamic_cast<TfrmEsy_SetIP*>(host_->GetVisiblePage());
  ASSERT_NE(step4, nullptr);
  step4->Timer2->SetEnabled(false);
  SearchingClock clock;
  clock.on_second = [&] { adv_->Timer1Timer(); };
  step4->SetClock(clock);
  step4->StartSetIP();

  // The set reached the simulator and the camera answered at its new address.
  const camera_sim::SimCamera moved = sim.Cameras()[0];
  EXPECT_EQ(moved.ip, "127.0.0.21");
  EXPECT_EQ(moved.gateway, "127.0.0.254");
  EXPECT_EQ(moved.dns1, "8.8.8.8");
  EXPECT_EQ(Global::SelectedIp, "127.0.0.21");
  ASSERT_TRUE(PumpQtUntil([&] { return step4->lblOK->Visible(); }, 15000))
      << step4->lblChecking->Caption();
  EXPECT_EQ(step4->edLanUrl->Text(), "http://127.0.0.21:" + std::to_string(moved.http_port));
  EXPECT_TRUE(step4->Buttons.btnNext->Visible());
  // Next was hidden on arrival, so the focus waited on the page; now Next has it.
  EXPECT_TRUE(step4->Buttons.btnNext->Focused());

  EXPECT_TRUE(step4->Next());
  EXPECT_TRUE(Global::Authenticated);
  EXPECT_TRUE(dialogs.modal_forms.empty());
  EXPECT_TRUE(dialogs.messages.empty());

  // Step 5 scanned the camera's networks and read its settings.
  auto* step5 = dynamic_cast<TfrmEsy_SetWIFI*>(host_->GetVisiblePage());
  ASSERT_NE(step5, nullptr);
  ASSERT_GT(step5->lstWiFi->Items().Count(), 1);
  const std::string network = step5->lstWiFi->Items().Data<TWiFiRecord>(1)->SSID;
  step5->lstWiFi->SetItemIndex(1);
  step5->lstWiFiClick();
  step5->cmbSecurity->SetItemIndex(4);
  step5->edtShareKey->SetText("new key&1");
  // Apply: the camera takes the settings and restarts; the countdown ends when it is found.
  dialogs.AnswerModal([&](TForm& form) {
    auto& countdown = dynamic_cast<TfrmCountdown&>(form);
    for (int s = 0; s < 31; ++s) countdown.Timer1Timer();
    adv_->Timer1Timer();
    PumpQtUntil([] { return false; }, 50);
    countdown.Timer2Timer();
    return form.ModalResult();
  });
  step5->BitBtn2->Click();
  EXPECT_EQ(dialogs.modal_forms, std::vector<std::string>{"frmCountdown"});
  EXPECT_EQ(step5->lblOK->Caption(),
            "Setting WiFi successfully! Please click \"Next\" button to set up the network "
            "access!");
  const camera_sim::SimCamera set = sim.Cameras()[0];
  EXPECT_EQ(set.settings.at("wifi_ssid"), "\"" + network + "\"");
  EXPECT_EQ(set.settings.at("wifi_wpa_psk"), "\"new key&1\"");
  EXPECT_EQ(set.settings.at("wifi_encrypt"), "4");

  // Step 6 checks the camera's DDNS registration with the service.
  camera_sim::DdnsServiceSim service;
  ASSERT_NE(service.Start(), 0);
  service.AddAccount(set.ddns_id, set.ddns_password, "cam.example.test:81");
  platform::net::MapPort(808, service.port());
  const std::string ddns_host = set.ddns_server;
  platform::net::SetResolver([ddns_host](const std::string& host) -> std::vector<std::string> {
    if (host == ddns_host || host == "localhost") return {"127.0.0.1"};
    return {};
  });
  step5->Next();
  auto* step6 = dynamic_cast<TfrmEsy_ChkDDNS*>(host_->GetVisiblePage());
  ASSERT_NE(step6, nullptr);
  EXPECT_EQ(step6->edDDNSID->Text(), set.ddns_id);
  ASSERT_TRUE(PumpQtUntil([&] { return step6->LatestCheck()->Finished(); }, 15000));
  PumpQtUntil([] { return false; }, 50);
  const int lines = step6->memResult->LineCount();
  ASSERT_GE(lines, 1);
  EXPECT_EQ(step6->memResult->Lines(lines - 1),
            "Obtaining DDNS registration status ...\t\tSuccess!");
  EXPECT_EQ(step6->lblOK->Caption(),
            "The current step has been successful! Click \"Next\" button to continue!");

  // Step 7: the camera cannot be reached from outside until its ports are mapped on the router.
  platform::os::TestTempDir dir;
  platform::os::SetProgramFileForTesting(dir.Join("quorvin"));
  routertest::FakePlugin plugin = routertest::InstallOneRouter(FAKE_ROUTER_PATH, dir.Join(""));
  Global::CameraNo = 1;
  step6->Next();
  auto* step7 = dynamic_cast<TfrmEsy_PortForward*>(host_->GetVisiblePage());
  ASSERT_NE(step7, nullptr);
  EXPECT_EQ(step7->edIP->Text(), "127.0.0.21");
  EXPECT_EQ(step7->edRouterIP->Text(), "127.0.0.254");
  ASSERT_TRUE(PumpQtUntil([&] { return step7->LatestCheck()->Finished(); }, 15000));
  PumpQtUntil([] { return false; }, 50);
  ASSERT_GE(step7->memResult->LineCount(), 1);
  EXPECT_EQ(step7->memResult->Lines(0), DdnsText("IDS_CHECKFAIL_NOTCONNECTDEV"));
  EXPECT_FALSE(step7->spbOpenOuter->Visible());
  // The mapping dialog writes the router's list; the camera is then reachable.
  dialogs.AnswerModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmPortForward&>(form);
    dialog.edtUser->SetText("admin");
    dialog.BitBtn1Click();
    service.SetReachable("cam.example.test:81");
    return dialog.ModalResult();
  });
  step7->BitBtn1->Click();
  const std::string port = std::to_string(set.http_port);
  const std::string request = plugin.Request("SetPortForward");
  EXPECT_NE(request.find("<Name>127.0.0.21:" + port + "</Name>"), std::string::npos) << request;
  EXPECT_EQ(plugin.Calls().back().fields.at("ip"), "127.0.0.254");
  ASSERT_TRUE(PumpQtUntil([&] { return step7->LatestCheck()->Finished(); }, 15000));
  PumpQtUntil([] { return false; }, 50);
  EXPECT_EQ(step7->memResult->Lines(step7->memResult->LineCount() - 1),
            DdnsText("IDS_CHECKSUCC"));
  EXPECT_TRUE(step7->spbOpenOuter->Visible());

  // Step 8 shows both addresses; "Set Other Camera" goes back to step 3 for the next camera.
  step7->Next();
  auto* step8 = dynamic_cast<TfrmEsy_SelAccess*>(host_->GetVisiblePage());
  ASSERT_NE(step8, nullptr);
  EXPECT_EQ(step8->edLanUrl->Text(), "http://127.0.0.21:" + port);
  EXPECT_EQ(step8->edOuterUrl->Text(), step7->edOuterUrl->Text());
  EXPECT_FALSE(step8->edOuterUrl->Text().empty());
  step8->Next();
  EXPECT_EQ(Global::CameraNo, 3);
  EXPECT_EQ(host_->GetVisiblePage(), step3);
  step3->ListView1->SetItemIndex(row);
  step3->Next();
  EXPECT_EQ(Global::CameraNo, row + 1);
  host_.reset();
  service.Stop();
  testing_harness::SetUp();
  sim.Stop();
}

}  // namespace
