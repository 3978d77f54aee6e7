// Steps 1 to 8 of the easy mode, the help board, the restart countdown and the DDNS dialog in
// the four languages of the program's own language files, rendered for a person to look at:
// written to $QUORVIN_SCREENSHOTS when set (scripts/screenshots.sh), else beside the test
// binary.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/forms/lang_apply.h"
#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/code_page.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screenshot.h"
#include "testing/camera_sim/ddns_service_sim.h"
#include "testing/http_server.h"
#include "testing/mains/harness.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/esy_chk_ddns.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/esy_port_forward.h"
#include "wizard/pages/esy_sel_access.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/esy_set_wifi.h"
#include "wizard/pages/link_source.h"
#include "wizard/pages/q_info.h"

namespace {

using easytest::Camera;
using testutil::PumpQtUntil;

// Each test runs one round per code; every code must have a file in wizard/shell/lang, or
// UseLanguage stops that round.
const char* const kLanguages[] = {"en", "cn", "b5", "pl"};

class EasyScreens : public easytest::EasyPages {
 protected:
  // The program's own language files, in `code`.
  void UseLanguage(const char* code) {
    // Replaces the easy_testdata directory SetUp chose with the program's own language files.
    StrRes::LangDir = std::string(std::getenv("ZV_SOURCE_DIR")) + "/wizard/shell/lang/";
    StrRes::SetLanguage(code);
    // The round stops when the current language is not the one asked for.
    ASSERT_EQ(StrRes::CurLang, code);
  }
  void Save(TControl& control, const std::string& name) {
    // For example step3 in "cn" becomes easy_step3_cn.png.
    const std::string file = "easy_" + name + "_" + StrRes::CurLang + ".png";
    // The process id keeps two test processes from writing the same temporary file.
    const std::string tmp = std::filesystem::temp_directory_path().string() + "/" +
                            std::to_string(getpid()) + "_" + file;
    ASSERT_TRUE(platform::ui::SaveScreenshot(control, tmp)) << name;
    // Reading the file back checks what was written, and this in-memory copy is what gets kept.
    QImage image(QString::fromStdString(tmp));
    ASSERT_FALSE(image.isNull()) << name;
    // At a display scale above 1 the picture has that many pixels per unit.
    EXPECT_EQ(image.width(), qRound(control.Width() * control.Widget()->devicePixelRatioF()))
        << name;
    // The temporary file goes at once; only the loaded image is saved on.
    std::filesystem::remove(tmp);
    // QUORVIN_SCREENSHOTS wins; else the file goes under ZV_BINARY_DIR; with neither set nothing
    // is kept.
    if (const char* dir = std::getenv("QUORVIN_SCREENSHOTS")) {
      image.save(QString::fromStdString(std::string(dir) + "/" + file));
    } else if (const char* bin = std::getenv("ZV_BINARY_DIR")) {
      image.save(QString::fromStdString(std::string(bin) + "/wizard/pages/" + file));
    }
  }
};

TEST_F(EasyScreens, StepsBoardAndCountdown) {
  // A web server on a free port stands for camera a's page, so step 4's check has something to
  // answer.
  fakes::HttpServer web;
  ASSERT_NE(web.Start(0), 0);
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    UseLanguage(code);
    UseLoopbackPc();
    MakeHost();
    RegisterLinkSourcePage();
    RegisterEsyLinePage();
    RegisterEsyDevListPage();
    RegisterEsySetIpPage();

    // Step 1 takes its texts from the main window's language refresh, which the start-up
    // code brings; until then the test applies them.
    TfrmPageBase* step1 = host_->ShowPage("TfrmLinkSource");
    StrRes::ApplyLanguage(step1);
    if (std::string(code) == "cn") {
      // Language texts are held in the code page, so the expected caption is converted to code
      // page 936 before the compare.
      EXPECT_EQ(step1->Caption(), platform::os::Utf8ToCodePage("第一步：连接电源", 936));
    }
    Save(*step1, "step1");
    // Step 3 before any camera answered: its sign and note.
    Save(*host_->ShowPage("TfrmEsy_DevList"), "step3_empty");
    Save(*host_->ShowPage("TfrmEsy_Line"), "step2");

    TDevInfo a = Camera(9, "00:1A:2B:5E:00:01", "127.0.0.1");
    a.HttpPort = web.port();
    TDevInfo b = Camera(2, "00A1B2C3D4E5F", "192.168.1.21");
    TDevInfo c = Camera(5, "001A2B3C4D5E", "192.168.1.3");
    // Goes into the advanced page's search passes, which step 3 lists when shown again: three
    // rows.
    for (const TDevInfo& d : {a, b, c}) adv_->Passes().AddOrUpdateDevice(d);
    auto* step3 = dynamic_cast<TfrmEsy_DevList*>(host_->ShowPage("TfrmEsy_DevList"));
    // With the timer off the list cannot change between the count check and the picture.
    step3->Timer1->SetEnabled(false);
    ASSERT_EQ(step3->ListView1->ItemCount(), 3);
    Save(*step3, "step3");

    {
      platform::ui::ScriptedDialogs dialogs;
      // The board is saved while it is up, and mrOk closes it.
      dialogs.AnswerModal([&](TForm& form) {
        Save(form, "board");
        return mrOk;
      });
      step3->Label2Click();
      EXPECT_EQ(dialogs.modal_forms.size(), 1u);
    }

    // Camera a is chosen because its HTTP port is the web server's, so step 4 can reach it.
    step3->ListView1->SetItemIndex(step3->FindRowByMac(a.Mac));
    step3->Next();
    auto* step4 = dynamic_cast<TfrmEsy_SetIP*>(FindPage("TfrmEsy_SetIP"));
    ASSERT_NE(step4, nullptr);
    // Timer2 is off and the set is started by hand, so the test decides when it runs.
    step4->Timer2->SetEnabled(false);
    step4->StartSetIP();
    ASSERT_TRUE(PumpQtUntil([&] { return step4->lblOK->Visible(); }));
    Save(*step4, "step4");

    {
      platform::ui::ScriptedDialogs dialogs;
      dialogs.AnswerModal([&](TForm& form) {
        auto& countdown = dynamic_cast<TfrmCountdown&>(form);
        // One tick first so the picture shows a running count; mrCancel then ends the countdown
        // without waiting it out.
        countdown.Timer1Timer();
        Save(form, "countdown");
        return mrCancel;
      });
      RunCountdown(session_.get(), 60, a.Mac, a.IP, "");
    }
    // Resets the session, pages and language before the next round; the next round's UseLanguage
    // sets the directory again.
    TearDown();
    SetUp();
  }
}

// Steps 5 (WPA and WEP) and 6 (after a successful check) and the DDNS dialog.
TEST_F(EasyScreens, WifiAndDdnsSteps) {
  fakes::HttpServer web;
  ASSERT_NE(web.Start(0), 0);
  // The scan lists three networks; the third has no security line.
  web.Handle("/wifi_scan.cgi", fakes::Text(200, "ok"));
  web.Handle("/get_wifi_scan_result.cgi",
             fakes::Text(200,
                         "var ap_number=3;\r\nvar ap_ssid[0]=\"HomeNet\";\r\n"
                         "var ap_security[0]=4;\r\nvar ap_ssid[1]=\"Office\";\r\n"
                         "var ap_security[1]=1;\r\nvar ap_ssid[2]=\"Cafe\";\r\n"));
  // The camera's DDNS settings name the same server, port 808 and account (cam1, pw) the simulated
  // service knows.
  web.Handle("/get_params.cgi",
             fakes::Text(200,
                         "var wifi_enable=1;\r\nvar wifi_ssid=\"HomeNet\";\r\n"
                         "var wifi_encrypt=4;\r\nvar wifi_wpa_psk=\"secret12\";\r\n"
                         "var ddns_service=7;\r\nvar ddns_proxy_svr='ddns.example.test';\r\n"
                         "var ddns_proxy_port=808;\r\nvar ddns_user='cam1';\r\n"
                         "var ddns_pwd='pw';\r\n"));
  camera_sim::DdnsServiceSim service;
  ASSERT_NE(service.Start(), 0);
  service.AddAccount("cam1", "pw", "cam.example.test:81");
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    // Set for each round: the fixture's set-up resets the network settings.
    platform::net::MapPort(808, service.port());
    platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
      if (host.ends_with(".example.test")) return {"127.0.0.1"};
      return {};
    });
    UseLanguage(code);
    UseLoopbackPc();
    MakeHost();
    RegisterEsySetWifiPage();
    RegisterEsyChkDdnsPage();
    TDevInfo camera = Camera(2, "00:1A:2B:5E:00:01", "127.0.0.1");
    camera.HttpPort = web.port();
    camera.DdnsId = "cam1";
    camera.DdnsPwd = "pw";
    camera.DdnsServer = "ddns.example.test";
    ChooseCamera(camera, "admin", "");

    auto* step5 = dynamic_cast<TfrmEsy_SetWIFI*>(host_->ShowPage("TfrmEsy_SetWIFI"));
    ASSERT_NE(step5, nullptr);
    // Three entries, one per network in the scan answer.
    ASSERT_EQ(step5->lstWiFi->Items().Count(), 3);
    step5->lstWiFi->SetItemIndex(0);
    Save(*step5, "step5_wpa");
    step5->lstWiFi->SetItemIndex(1);
    // The click handler runs by hand so the page takes in the Office network's settings before the
    // WEP picture.
    step5->lstWiFiClick();
    Save(*step5, "step5_wep");

    auto* step6 = dynamic_cast<TfrmEsy_ChkDDNS*>(host_->ShowPage("TfrmEsy_ChkDDNS"));
    ASSERT_NE(step6, nullptr);
    ASSERT_TRUE(PumpQtUntil([&] { return step6->LatestCheck()->Finished(); }));
    // A further 50 ms of events lets the finished check's lines reach the memo.
    PumpQtUntil([] { return false; }, 50);
    EXPECT_EQ(step6->memResult->LineCount(), 2);
    // The picture waits until Image1 is hidden.
    EXPECT_TRUE(PumpQtUntil([&] { return !step6->Image1->Visible(); }));
    Save(*step6, "step6");

    platform::ui::ScriptedDialogs dialogs;
    dialogs.AnswerModal([&](TForm& form) {
      Save(form, "setddns");
      return mrCancel;
    });
    step6->spbChangeDDNS->Click();
    EXPECT_EQ(dialogs.modal_forms.size(), 1u);
    TearDown();
    SetUp();
  }
  // The port map and harness state go back to their defaults for the tests after this one.
  platform::net::ClearPortMap();
  testing_harness::SetUp();
}

// Step 7 after a successful check, and step 8.
TEST_F(EasyScreens, PortForwardAndFinishSteps) {
  camera_sim::DdnsServiceSim service;
  ASSERT_NE(service.Start(), 0);
  service.AddAccount("cam1", "pw", "cam.example.test:81");
  // Reachable from the start, so step 7's first check succeeds.
  service.SetReachable("cam.example.test:81");
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    platform::net::MapPort(808, service.port());
    platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
      if (host.ends_with(".example.test")) return {"127.0.0.1"};
      return {};
    });
    UseLanguage(code);
    UseLoopbackPc();
    MakeHost();
    RegisterEsyPortForwardPage();
    RegisterEsySelAccessPage();
    TDevInfo camera = Camera(2, "00:1A:2B:5E:00:01", "127.0.0.1");
    camera.HttpPort = 8081;
    camera.OuterPort = 1;
    camera.DdnsId = "cam1";
    camera.DdnsServer = "ddns.example.test";
    ChooseCamera(camera, "admin", "");

    auto* step7 = dynamic_cast<TfrmEsy_PortForward*>(host_->ShowPage("TfrmEsy_PortForward"));
    ASSERT_NE(step7, nullptr);
    ASSERT_TRUE(PumpQtUntil([&] { return step7->LatestCheck()->Finished(); }));
    PumpQtUntil([] { return false; }, 50);
    // The open-outer button is visible only after a successful check.
    EXPECT_TRUE(step7->spbOpenOuter->Visible());
    EXPECT_TRUE(PumpQtUntil([&] { return !step7->Image1->Visible(); }));
    Save(*step7, "step7");

    auto* step8 = dynamic_cast<TfrmEsy_SelAccess*>(host_->ShowPage("TfrmEsy_SelAccess"));
    ASSERT_NE(step8, nullptr);
    Save(*step8, "step8");
    TearDown();
    SetUp();
  }
  // As in the DDNS test, the network settings are reset for later tests.
  platform::net::ClearPortMap();
  testing_harness::SetUp();
}

}  // namespace
