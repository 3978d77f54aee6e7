// Tests of step 5, the WiFi step: scan parsing and kind 5's security as tables, the visibility
// rules, and the page against loopback cameras of each kind (plain CGI and kind 8 on a test web
// server, kind 9 through the series driver, kind 5 on the simulator's CTP camera): what is read,
// the bytes Apply sends, and what the restart wait does with each countdown result.
#include "wizard/pages/esy_set_wifi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dialog_service.h"
#include "platform/ui/focus_order.h"
#include "platform/ui/strings.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/http_server.h"
#include "testing/qt_input.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/easy_test_util.h"

namespace {

using easytest::Camera;
using platform::ui::ScriptedDialogs;

// Network i has security i % 7 (network 6 the one the page does not take over).
std::string ScanReply(int count, const std::vector<std::string>& names, bool blank = false) {
  std::string r = "var ap_number=" + std::to_string(count) + ";\r\n";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = "[" + std::to_string(i) + "]";
    r += "var ap_ssid" + n + (blank ? " " : "") + "=\"" + names[i] + "\";\r\n";
    r += "var ap_security" + n + "=" + std::to_string(i % 7) + ";\r\n";
    r += "var ap_mode" + n + "=" + (i == 1 ? "x" : "1") + ";\r\n";
  }
  return r;
}

std::vector<std::string> Captions(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(WifiScan, CgiReplies) {
  std::vector<std::string> many;
  for (int i = 0; i < 1030; ++i) many.push_back("n" + std::to_string(i));
  struct Case {
    const char* what;
    std::string reply;
    std::vector<std::string> captions;  // empty: check only `rows`
    int rows;
  };
  const Case cases[] = {
      {"three networks", ScanReply(3, {"Home", "Cafe[5G]", "Lab"}), {"Home", "Cafe", "Lab"}, 3},
      {"ap_number 0", ScanReply(0, {"Home"}), {}, 0},
      {"an empty name is skipped", ScanReply(3, {"Home", "", "Lab"}), {"Home", "Lab"}, 2},
      {"a name read with a blank before its =", ScanReply(1, {"Home"}, true), {"Home"}, 1},
      {"count above the rows", ScanReply(4, {"Home"}), {"Home"}, 1},
      {"no count", "var ap_ssid[0]=\"Home\";\r\n", {}, 0},
      {"negative count", ScanReply(-5, {"Home"}), {}, 0},
      {"capped at 1024", ScanReply(5000, many), {}, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStrings list;
    ParseCgiWifiScan(c.reply, list);
    EXPECT_EQ(list.Count(), c.rows);
    if (!c.captions.empty()) {
      EXPECT_EQ(Captions(list), c.captions);
    }
  }
  TStrings list;
  ParseCgiWifiScan(ScanReply(3, {"Home", "Cafe", "Lab"}), list);
  const TWiFi* cafe = list.Data<TWiFi>(1);
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->Name, "Cafe");
  EXPECT_EQ(cafe->Security, 1);
  EXPECT_EQ(cafe->Mode, 0);  // "x" is no number
  EXPECT_EQ(list.Data<TWiFi>(2)->Mode, 1);
}

// The security entry a kind-5 row selects is the one its write carries.
TEST(WifiScan, CtpSecurityEntryOfANetwork) {
  struct Case {
    int v1, v3, v4;
    const char* kept;
    int index;
  };
  const Case cases[] = {
      {0, 2, 2, "AES", 0},  {1, 0, 1, "", 1},    {1, 1, 1, "", 3},
      {1, 1, 2, "", 2},     {1, 2, 1, "", 5},    {1, 3, 2, "", 4},
      {1, 2, 9, "TKIP", 5}, {1, 1, 0, "AES", 2}, {2, 1, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v1) + "," + std::to_string(c.v3) + "," + std::to_string(c.v4));
    TWiFi2 n;
    n.value1 = c.v1;
    n.value3 = c.v3;
    n.value4 = c.v4;
    EXPECT_EQ(CtpSecurityIndex(n, c.kept), c.index);
  }
}

TEST(WifiScan, CtpSecurityOfANetwork) {
  struct Case {
    int v1, v3, v4;
    const char* authmode;
    const char* encryptype;
  };
  const Case cases[] = {
      {0, 2, 2, "NONE", ""},        {1, 0, 1, "WEP", "WEPAUTO"},  {1, 1, 1, "WPAPSK", "TKIP"},
      {1, 1, 2, "WPAPSK", "AES"},   {1, 2, 1, "WPA2PSK", "TKIP"}, {1, 3, 2, "WPA2PSK", "AES"},
      {1, 2, 9, "WPA2PSK", "keep"}, {2, 1, 1, "NONE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v1) + "," + std::to_string(c.v3) + "," + std::to_string(c.v4));
    TWiFi2 n;
    n.value1 = c.v1;
    n.value3 = c.v3;
    n.value4 = c.v4;
    std::string authmode = "old";
    std::string encryptype = "keep";
    CtpSecurity(n, authmode, encryptype);
    EXPECT_EQ(authmode, c.authmode);
    EXPECT_EQ(encryptype, c.encryptype);
  }
}

class SetWifi : public easytest::EasyPages {
 protected:
  void SetUp() override {
    EasyPages::SetUp();
    ASSERT_NE(web_.Start(0), 0);
    TarnTimeouts t;
    t.scan = t.params = t.set_wifi = 2000;
    t.scan_pause = 1;
    tarn_->set_timeouts(t);
    CtpTimeouts ct;
    ct.write_wait_ms = 2000;
    ct.reply_wait_ms = 3000;
    ct.idle_ms = 100;
    SetCtpTimeouts(ct);
  }
  void TearDown() override {
    CtpSockets().JoinReboots();
    CtpSockets().Clear();
    SetCtpTimeouts(CtpTimeouts{});
    web_.Stop();
    EasyPages::TearDown();
  }

  // The advanced page with `camera` listed and chosen, the login admin / `password`, and the
  // step registered (made when first shown).
  void Prepare(const TDevInfo& camera, const std::string& password = "p&w") {
    RegisterStubPage("TfrmEsy_DevList", "stubDevList");
    ChooseCamera(camera, "admin", password);
    RegisterPageClass("TfrmEsy_SetWIFI",
                      [this](TComponent* owner, TCameraSession* session) -> TfrmPageBase* {
                        page_ = Create<TfrmEsy_SetWIFI>(owner, session);
                        return page_;
                      });
  }
  // Shows the step, which scans and reads.
  void ShowStep() { host_->ShowPage("TfrmEsy_SetWIFI"); }

  TDevInfo WebCamera(int kind, const std::string& mac = "00:1A:2B:5E:00:01") {
    TDevInfo d = Camera(kind, mac, "127.0.0.1");
    d.HttpPort = web_.port();
    return d;
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& r : web_.Requests()) out.push_back(r.target);
    return out;
  }

  // Starts three simulated cameras; the third, a CTP camera on WiFi "Home", scans `networks`.
  // Returns that camera's record.
  TDevInfo StartCtpCamera(const std::vector<std::string>& networks) {
    camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(3);
    sim_ = std::make_unique<camera_sim::CameraSim>(options);
    std::string error;
    EXPECT_TRUE(sim_->Start(error)) << error;
    sim_->EditCtpState(2, [&](camera_sim::CtpCameraState& s) {
      s.wnic["ssid"] = "Home";
      s.networks = networks;
    });
    TDevInfo camera = Camera(DevKind::kCtp, "00:1A:2B:5E:00:05", "127.0.0.1");
    camera.HttpPort = sim_->Cameras()[2].http_port;
    return camera;
  }
  // Lets the restart wait that follows a CTP write run to its end at once.
  static void AnswerRestartWait(ScriptedDialogs& dialogs) {
    dialogs.AnswerModal([](TForm& form) {
      auto& countdown = dynamic_cast<TfrmCountdown&>(form);
      CtpSockets().JoinReboots();
      for (int s = 0; s < 31; ++s) countdown.Timer1Timer();
      countdown.Timer2Timer();
      return form.ModalResult();
    });
  }

  fakes::HttpServer web_;
  std::unique_ptr<camera_sim::CameraSim> sim_;
  TfrmEsy_SetWIFI* page_ = nullptr;
};

const char* const kCgiParams =
    "var wifi_enable=1;\r\nvar wifi_ssid=\"Joe's\";\r\nvar wifi_mode=0;\r\n"
    "var wifi_encrypt=1;\r\nvar wifi_authtype=1;\r\nvar wifi_defkey=2;\r\n"
    "var wifi_keyformat=1;\r\nvar wifi_key1=\"k1\";\r\nvar wifi_key1_bits=1;\r\n"
    "var wifi_key2=\"\";\r\nvar wifi_key3=\"a;b\";\r\nvar wifi_key3_bits=1;\r\n"
    "var wifi_key4=\"\";\r\nvar wifi_wpa_psk=\"p&ss\";\r\n";

// Visibility of the security boxes per security index, and of the WEP key per default key.
TEST_F(SetWifi, VisibilityPerSecurity) {
  Prepare(WebCamera(2));
  ShowStep();
  TfrmEsy_SetWIFI& p = *page_;
  struct Case {
    int security;
    bool wep;
    bool share_key;
  };
  const Case cases[] = {
      {0, false, false}, {1, true, false}, {2, false, true}, {5, false, true}, {-1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.security);
    p.cmbSecurity->SetItemIndex(c.security);
    p.cmbSelKey->SetItemIndex(3);
    p.cmbSecurityChange();
    EXPECT_EQ(p.chkHex->Visible(), c.wep);
    EXPECT_EQ(p.cmbSelKey->Visible(), c.wep);
    EXPECT_EQ(p.cmbAuthMode->Visible(), c.wep);
    EXPECT_EQ(p.lblAuthMode->Visible(), c.wep);
    EXPECT_EQ(p.edtShareKey->Visible(), c.share_key);
    EXPECT_EQ(p.lblShareKey->Visible(), c.share_key);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(p.edtKey[k]->Visible());
    p.cmbSelKeyChange();
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(p.edtKey[k]->Visible(), c.wep && k == 3);
      EXPECT_EQ(p.cmbHex[k]->Visible(), c.wep && k == 3);
    }
  }
  // The use box enables the security box; its label toggles it.
  p.chkUseWiFi->SetChecked(true);
  p.Label1Click();
  EXPECT_FALSE(p.chkUseWiFi->Checked());
  EXPECT_FALSE(p.cmbSecurity->Enabled());
  p.Label1->Click();
  EXPECT_TRUE(p.cmbSecurity->Enabled());
}

// Plain CGI (kind 2) and kind 8: the requests of the scan, the read and the write, values
// percent-encoded, and a read that keeps quotes and ";" inside a quoted value.
TEST_F(SetWifi, CgiScanReadAndApply) {
  for (int kind : {2, 8}) {
    SCOPED_TRACE(kind);
    const std::string cgi = kind == 8 ? "/cgi-bin" : "";
    const std::string login = kind == 8 ? "loginuse=admin&loginpas=p%26w" : "user=admin&pwd=p%26w";
    const size_t first = web_.Requests().size();  // the server keeps the earlier kind's
    web_.Handle(cgi + "/wifi_scan.cgi", fakes::Text(200, "ok"));
    // Both kinds serve the result at the plain path only (a kind-8 camera under its plain
    // login fields, its names with a blank before "="): the list fills from there.
    web_.Handle(
        "/get_wifi_scan_result.cgi",
        fakes::Text(200, ScanReply(7, {"Joe's", "Open", "a", "b", "c", "d", "Unsafe"}, kind == 8)));
    web_.Handle("/get_params.cgi", fakes::Text(200, kCgiParams));
    web_.Handle(cgi + "/set_wifi.cgi", fakes::Text(200, "<html>rebootme</html>"));
    web_.Handle(cgi + "/reboot.cgi", fakes::Text(200, "ok"));
    Prepare(WebCamera(kind));
    ShowStep();
    TfrmEsy_SetWIFI& p = *page_;
    std::vector<std::string> expected = {cgi + "/wifi_scan.cgi?" + login +
                                         "&next_url=wireless.htm"};
    if (kind != 8) expected.push_back(expected.back());  // sent twice
    expected.push_back("/get_wifi_scan_result.cgi?user=admin&pwd=p%26w");
    expected.push_back("/get_params.cgi?user=admin&pwd=p%26w");
    const std::vector<std::string> sent = Targets();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(first), sent.end()),
              expected);
    EXPECT_EQ(web_.Requests()[first].Header("Authorization"), "Basic YWRtaW46cCZ3");
    EXPECT_EQ(p.lstWiFi->Items().Count(), 7);
    // The read: WEP, ASCII, default key 3 shown with its length.
    EXPECT_EQ(p.edtSSID->Text(), "Joe's");
    EXPECT_EQ(p.cmbSecurity->ItemIndex(), 1);
    EXPECT_EQ(p.chkHex->ItemIndex(), 1);
    EXPECT_EQ(p.chkHex->Caption(), "ASCII Character");
    EXPECT_EQ(p.cmbSelKey->ItemIndex(), 2);
    EXPECT_TRUE(p.edtKey[2]->Visible());
    EXPECT_EQ(p.edtKey[2]->Text(), "a;b");
    EXPECT_EQ(p.cmbHex[2]->ItemIndex(), 1);
    EXPECT_EQ(p.edtKey[0]->Text(), "k1");  // not the value of wifi_key1_bits
    EXPECT_EQ(p.edtShareKey->Text(), "p&ss");
    EXPECT_TRUE(p.chkUseWiFi->Checked());

    // A network of security 6 is not taken over; only its row index is kept.
    p.lstWiFi->SetItemIndex(6);
    p.lstWiFiClick();
    EXPECT_EQ(p.edtSSID->Text(), "Joe's");
    EXPECT_EQ(p.edtSSID->Tag(), 6);
    EXPECT_EQ(p.cmbSelKey->ItemIndex(), 2);
    // Another takes its name, security and mode; the WEP boxes start over.
    p.lstWiFi->SetItemIndex(1);
    p.lstWiFiClick();
    EXPECT_EQ(p.edtSSID->Text(), "Open");
    EXPECT_EQ(p.cmbSecurity->ItemIndex(), 1);
    EXPECT_EQ(p.cmbSelKey->ItemIndex(), 0);
    EXPECT_EQ(p.edtShareKey->Text(), "p&ss");  // kept
    p.edtSSID->SetText(" Joe's & #1 ");
    p.edtKey[0]->SetText("a b%");

    const size_t before = web_.Requests().size();
    ScriptedDialogs dialogs;
    dialogs.AnswerModal([](TForm& form) {
      auto& countdown = dynamic_cast<TfrmCountdown&>(form);
      for (int s = 0; s < 31; ++s) countdown.Timer1Timer();
      countdown.Timer2Timer();  // the camera is in the list
      return form.ModalResult();
    });
    p.BitBtn2->Click();
    const std::vector<std::string> all = Targets();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before],
              cgi + "/set_wifi.cgi?next_url=rebootme.htm&" + login +
                  "&channel=5&enable=1&ssid=Joe%27s%20%26%20%231&mode=0&encrypt=1&authtype=0"
                  "&keyformat=0&defkey=0&key1=a%20b%25&key2=&key3=a%3Bb&key4=&key1_bits=0"
                  "&key2_bits=0&key3_bits=0&key4_bits=0&wpa_psk=p%26ss");
    EXPECT_EQ(all[before + 1], cgi + "/reboot.cgi?next_url=reboot.htm");
    EXPECT_EQ(dialogs.modal_forms.size(), 1u);
    EXPECT_EQ(p.lblOK->Caption(),
              "Setting WiFi successfully! Please click \"Next\" button to set up the network "
              "access!");
    TearDown();
    SetUp();
    adv_ = nullptr;
    page_ = nullptr;
  }
}

// Moving the highlight through the list with the keys chooses the network as a click does, so
// Apply writes the network the list shows as chosen.
TEST_F(SetWifi, KeyboardChoosesTheNetworkApplyWrites) {
  web_.Handle("/wifi_scan.cgi", fakes::Text(200, "ok"));
  web_.Handle("/get_wifi_scan_result.cgi",
              fakes::Text(200, ScanReply(4, {"Joe's", "Open", "Wpa", "Wpa2"})));
  web_.Handle("/get_params.cgi", fakes::Text(200, kCgiParams));
  web_.Handle("/set_wifi.cgi", fakes::Text(200, "<html>rebootme</html>"));
  web_.Handle("/reboot.cgi", fakes::Text(200, "ok"));
  Prepare(WebCamera(2));
  ShowStep();
  TfrmEsy_SetWIFI& p = *page_;
  ASSERT_EQ(p.lstWiFi->Items().Count(), 4);
  QWidget* list = p.lstWiFi->Widget();
  auto press = [&](Qt::Key key) { testutil::SendKey(list, key); };
  p.lstWiFi->SetItemIndex(0);
  p.lstWiFiClick();  // the user clicked the first network
  EXPECT_EQ(p.edtSSID->Text(), "Joe's");
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(p.lstWiFi->ItemIndex(), 2);
  EXPECT_EQ(p.edtSSID->Text(), "Wpa");
  EXPECT_EQ(p.edtSSID->Tag(), 2);
  EXPECT_EQ(p.cmbSecurity->ItemIndex(), 2);
  EXPECT_TRUE(p.edtShareKey->Visible());

  // Tab goes from the list to its Scan button, then down the fields beside it, and only then
  // to Apply.
  std::vector<TControl*> reached;
  while (reached.size() < 12 && (reached.empty() || reached.back() != p.BitBtn2)) {
    testutil::SendKey(main_->Widget()->focusWidget(), Qt::Key_Tab);
    reached.push_back(platform::ui::FocusedControl(main_.get()));
  }
  auto at = [&](TControl* c) {
    return std::find(reached.begin(), reached.end(), c) - reached.begin();
  };
  EXPECT_EQ(at(p.BitBtn1), 0);
  EXPECT_EQ(at(p.edtSSID), 1);
  EXPECT_LT(at(p.edtSSID), at(p.edtShareKey));
  EXPECT_EQ(reached.back(), p.BitBtn2);

  const size_t before = web_.Requests().size();
  ScriptedDialogs dialogs;
  dialogs.AnswerModal([](TForm&) { return mrCancel; });
  p.BitBtn2->Click();
  ASSERT_GT(web_.Requests().size(), before);
  const fakes::HttpRecordedRequest write = web_.Requests()[before];
  EXPECT_EQ(write.path, "/set_wifi.cgi");
  EXPECT_EQ(write.QueryValue("ssid"), "Wpa");
  EXPECT_EQ(write.QueryValue("encrypt"), "2");
}

// By keyboard alone against a simulated kind-8 camera: Tab into the list, Down chooses its first
// network, Tab to Share Key, type the key and Return writes the settings, once, and stays on the
// step (Return used to go on to step 6 with nothing written). After the camera came back the
// focus is on Next, so the second Return goes on to step 6 without writing again.
TEST_F(SetWifi, ReturnInShareKeyWritesOnceThenGoesOn) {
  camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(1);
  options.kinds = {camera_sim::SimKind::kBin};
  options.user = "admin";
  options.password = "p&w";
  sim_ = std::make_unique<camera_sim::CameraSim>(options);
  std::atomic<int> writes{0};  // the simulator logs on its own threads
  sim_->OnLog = [&writes](const std::string& line) {
    if (line.find("set_wifi.cgi") != std::string::npos) ++writes;
  };
  std::string error;
  ASSERT_TRUE(sim_->Start(error)) << error;
  TDevInfo camera = Camera(DevKind::kBin, "00:1A:2B:5E:00:08", "127.0.0.1");
  camera.HttpPort = sim_->Cameras()[0].http_port;
  RegisterStubPage("TfrmEsy_ChkDDNS", "stubChkDDNS");
  Prepare(camera);
  ShowStep();
  TfrmEsy_SetWIFI& p = *page_;
  ASSERT_EQ(Shown(), &p);
  ASSERT_EQ(p.lstWiFi->Items().Count(), 3);
  QApplication::setActiveWindow(main_->Widget());
  auto press = [&](Qt::Key key) { testutil::SendKey(main_->Widget()->focusWidget(), key); };
  auto focused = [&] { return platform::ui::FocusedControl(main_.get()); };
  for (int i = 0; i < 30 && focused() != p.lstWiFi; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), p.lstWiFi);
  press(Qt::Key_Down);
  EXPECT_EQ(p.edtSSID->Text(), "SimHome");
  ASSERT_TRUE(p.edtShareKey->Visible());
  for (int i = 0; i < 5 && focused() != p.edtShareKey; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), p.edtShareKey);
  p.edtShareKey->SetText("");
  for (char ch : std::string("key 1")) {
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(ch)));
    QApplication::sendEvent(p.edtShareKey->Widget(), &typed);
  }
  EXPECT_EQ(p.edtShareKey->Text(), "key 1");

  ScriptedDialogs dialogs;
  dialogs.AnswerModal([](TForm& form) {
    auto& countdown = dynamic_cast<TfrmCountdown&>(form);
    for (int s = 0; s < 31; ++s) countdown.Timer1Timer();
    countdown.Timer2Timer();  // the camera is in the list: it came back
    return form.ModalResult();
  });
  press(Qt::Key_Return);
  EXPECT_EQ(writes.load(), 1);
  EXPECT_EQ(dialogs.modal_forms.size(), 1u) << "the restart wait ran";
  EXPECT_EQ(Shown(), &p) << "Return in Share Key stays on the step";
  const camera_sim::SimCamera written = sim_->Cameras()[0];
  // The camera keeps its texts quoted, as its get_params.cgi gives them.
  EXPECT_EQ(written.settings.at("wifi_ssid"), "\"SimHome\"");
  EXPECT_EQ(written.settings.at("wifi_wpa_psk"), "\"key 1\"");
  EXPECT_EQ(focused(), p.Buttons.btnNext) << "after success the focus goes to Next";

  press(Qt::Key_Return);
  EXPECT_EQ(Shown()->Name(), "stubChkDDNS");
  EXPECT_EQ(writes.load(), 1) << "no second write";
  EXPECT_EQ(dialogs.modal_forms.size(), 1u) << "no second restart";
}

// A refused write shows nothing and restarts nothing; a failed scan says so once.
TEST_F(SetWifi, CgiFailures) {
  web_.Handle("/get_params.cgi", fakes::Text(200, kCgiParams));
  web_.Handle("/set_wifi.cgi", fakes::Text(200, "Auth Failed"));
  Prepare(WebCamera(2));
  ScriptedDialogs dialogs;
  ShowStep();  // wifi_scan.cgi answers 404 Not Found: an answer, so the scan goes on
  EXPECT_EQ(page_->lstWiFi->Items().Count(), 0);
  page_->BitBtn2->Click();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.modal_forms.empty());
  web_.Stop();
  page_->BitBtn1->Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Unable to connect cameras!");
  EXPECT_EQ(dialogs.messages[0].caption, "Error");
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
}

// Apply with WiFi in use and no network named writes nothing and asks for a network, for every
// kind; with WiFi not in use an empty name is written (the camera leaves WiFi).
TEST_F(SetWifi, ApplyWithoutANetworkAsksForOne) {
  web_.Handle("/wifi_scan.cgi", fakes::Text(200, "ok"));
  web_.Handle("/cgi-bin/wifi_scan.cgi", fakes::Text(200, "ok"));
  web_.Handle("/get_wifi_scan_result.cgi", fakes::Text(404, "Not Found"));
  web_.Handle("/get_params.cgi", fakes::Text(200, "var wifi_enable=1;\r\nvar wifi_ssid=\"\";\r\n"));
  web_.Handle("/set_wifi.cgi", fakes::Text(200, "refused"));
  web_.Handle("/cgi-bin/set_wifi.cgi", fakes::Text(200, "refused"));
  struct Case {
    const char* what;
    int kind;
    bool use;
    std::string ssid;
    bool asks;
  };
  const Case cases[] = {
      {"plain CGI", 2, true, "", true},
      {"kind 8", 8, true, "  ", true},
      {"kind 9", 9, true, "", true},
      {"kind 5", 5, true, "", true},
      {"plain CGI, WiFi not used", 2, false, "", false},
      {"kind 8 with a name", 8, true, "Home", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDevInfo camera = WebCamera(c.kind);
    if (c.kind == 5) camera.HttpPort = 1;  // nothing listens: no record is read
    Prepare(camera);
    {
      ScriptedDialogs quiet;
      ShowStep();
    }
    EXPECT_EQ(page_->lstWiFi->Items().Count(), 0);
    page_->chkUseWiFi->SetChecked(c.use);
    page_->edtSSID->SetText(c.ssid);
    const size_t before = web_.Requests().size();
    ScriptedDialogs dialogs;
    page_->BitBtn2->Click();
    size_t writes = 0;
    for (size_t i = before; i < web_.Requests().size(); ++i) {
      writes += web_.Requests()[i].path.find("set_wifi.cgi") != std::string::npos;
    }
    if (c.asks) {
      EXPECT_EQ(writes, 0u);
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text, "Please choose a wireless network from the list first.");
      EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONWARNING);
    } else {
      EXPECT_EQ(writes, 1u);
      EXPECT_TRUE(dialogs.messages.empty());
    }
    host_->ShowPage("TfrmAdv_Main");
  }
}

// What the restart wait does with each countdown result.
TEST_F(SetWifi, RestartWaitResults) {
  Prepare(WebCamera(2));
  ShowStep();
  enum Outcome { kBack, kTimeOut, kCancel };
  auto finish = [](Outcome outcome) {
    return [outcome](TForm& form) {
      auto& countdown = dynamic_cast<TfrmCountdown&>(form);
      if (outcome == kCancel) {
        countdown.btnCancel->Click();
      } else {
        for (int s = 0; s < 61 && form.ModalResult() == mrNone; ++s) {
          countdown.Timer1Timer();
          if (outcome == kBack && s > 30) countdown.Timer2Timer();
        }
      }
      return form.ModalResult();
    };
  };
  struct Case {
    const char* what;
    std::vector<Outcome> countdowns;
    std::vector<int> answers;
    std::vector<std::string> captions;  // of the boxes shown
    bool ok_text;
    bool back_to_step3;
  };
  const Case cases[] = {
      {"camera back", {kBack}, {}, {}, true, false},
      {"cancelled: step 3", {kCancel}, {platform::ui::IDYES}, {"Confirmation"}, false, true},
      {"timed out, No", {kTimeOut}, {platform::ui::IDNO}, {"Error"}, false, false},
      {"timed out, Yes, back", {kTimeOut, kBack}, {platform::ui::IDYES}, {"Error"}, false, false},
      {"timed out twice",
       {kTimeOut, kTimeOut},
       {platform::ui::IDYES},
       {"Error", "Warning"},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_->ShowPage("TfrmEsy_SetWIFI");
    page_->lblOK->SetCaption("");
    ScriptedDialogs dialogs;
    for (Outcome o : c.countdowns) dialogs.AnswerModal(finish(o));
    for (int a : c.answers) dialogs.AnswerMessage(a);
    page_->RestartWait(Global::SelectedMac);
    std::vector<std::string> captions;
    for (const auto& m : dialogs.messages) captions.push_back(m.caption);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(dialogs.modal_forms.size(), c.countdowns.size());
    EXPECT_EQ(!page_->lblOK->Caption().empty(), c.ok_text);
    EXPECT_EQ(Shown() != page_, c.back_to_step3);
    if (c.captions.size() == 2) {
      EXPECT_EQ(dialogs.messages[1].Buttons(), platform::ui::MB_OK);
    }
  }
}

// The success text speaks of the camera it was set for: the step shown for the next camera
// starts with its hint again, while the same camera shown again keeps it.
TEST_F(SetWifi, SuccessTextStaysWithItsCamera) {
  const std::string hint =
      "Choose the wireless network the camera should use, then click \"Apply\".";
  ScriptedDialogs dialogs;  // the scans of the fake camera find nothing
  Prepare(WebCamera(2));
  ShowStep();
  EXPECT_EQ(page_->lblOK->Caption(), hint);
  dialogs.AnswerModal([](TForm& form) {
    auto& countdown = dynamic_cast<TfrmCountdown&>(form);
    for (int s = 0; s < 31; ++s) countdown.Timer1Timer();
    countdown.Timer2Timer();
    return form.ModalResult();
  });
  page_->RestartWait(Global::SelectedMac);
  const std::string done = page_->lblOK->Caption();
  EXPECT_TRUE(done.starts_with("Setting WiFi successfully!")) << done;
  host_->ShowPage("TfrmEsy_DevList");
  ShowStep();
  EXPECT_EQ(page_->lblOK->Caption(), done);

  host_->ShowPage("TfrmEsy_DevList");
  ChooseCamera(WebCamera(2, "00:1A:2B:5E:00:02"), "admin", "p&w");
  ShowStep();
  EXPECT_EQ(page_->lblOK->Caption(), hint);
}

// Kind 9: the driver scans and reads; each showing reads anew, so a second camera chosen
// after the first never gets the first one's settings.
TEST_F(SetWifi, TarnReadsEachCameraAnew) {
  web_.Handle("/wifi_scan.cgi", fakes::Text(200, "ok"));
  const std::string scan =
      "var ap_number=2;\r\nvar ap_ssid[0]=\"First\";\r\nvar ap_dbm0[0]='70';\r\n"
      "var ap_security[0]=4;\r\nvar ap_mode[0]=0;\r\nvar ap_ssid[1]=\"Second\";\r\n"
      "var ap_dbm0[1]='40';\r\nvar ap_security[1]=1;\r\nvar ap_mode[1]=1;\r\n";
  web_.Handle("/get_wifi_scan_result.cgi", fakes::Text(200, scan));
  web_.Handle("/get_params.cgi",
              fakes::Text(200,
                          "var wifi_enable=1;\r\nvar wifi_ssid=\"First\";\r\nvar "
                          "wifi_encrypt=4;\r\nvar wifi_wpa_psk=\"one\";\r\n"));
  Prepare(WebCamera(9, "00:1A:2B:5E:00:01"));
  ShowStep();
  EXPECT_EQ(Captions(page_->lstWiFi->Items()),
            (std::vector<std::string>{"First(70)", "Second(40)"}));
  EXPECT_EQ(page_->edtSSID->Text(), "First");
  EXPECT_EQ(page_->edtShareKey->Text(), "one");
  EXPECT_EQ(page_->cmbSecurity->ItemIndex(), 4);
  EXPECT_EQ(page_->edtSSID->Tag(), 0);

  host_->ShowPage("TfrmAdv_Main");
  web_.Handle("/get_params.cgi",
              fakes::Text(200,
                          "var wifi_enable=0;\r\nvar wifi_ssid=\"Second\";\r\nvar "
                          "wifi_encrypt=1;\r\nvar wifi_mode=1;\r\nvar wifi_wpa_psk=\"two\";\r\n"));
  Prepare(WebCamera(9, "00:1A:2B:5E:00:02"));
  ShowStep();
  EXPECT_EQ(page_->edtSSID->Text(), "Second");
  EXPECT_EQ(page_->edtShareKey->Text(), "two");
  EXPECT_EQ(page_->edtSSID->Tag(), 1);
  EXPECT_FALSE(page_->chkUseWiFi->Checked());

  // Apply writes the page's values through the driver; a refused write shows nothing.
  web_.Handle("/set_wifi.cgi", fakes::Text(200, "refused"));
  page_->edtShareKey->SetText("new key");
  ScriptedDialogs dialogs;
  page_->BitBtn2->Click();
  EXPECT_TRUE(dialogs.messages.empty());
  const std::string sent = web_.Requests().back().target;
  EXPECT_NE(sent.find("&enable=0&ssid=Second&mode=1&encrypt=1&"), std::string::npos) << sent;
  EXPECT_NE(sent.find("&wpa_psk=new%20key"), std::string::npos) << sent;
  // Nothing of the first camera's record went out.
  EXPECT_EQ(sent.find("one"), std::string::npos);
}

// Apply on a simulated camera restarts it with the login the step has, an empty password too
// (the restart request then carries no credentials at all).
TEST_F(SetWifi, ApplyRestartsTheSimulatedCamera) {
  struct Case {
    camera_sim::SimKind sim_kind;
    int kind;
    const char* password;
  };
  const Case cases[] = {
      {camera_sim::SimKind::kBin, DevKind::kBin, ""},
      {camera_sim::SimKind::kBin, DevKind::kBin, "p&w"},
      {camera_sim::SimKind::kDh, DevKind::kDh, ""},
      {camera_sim::SimKind::kDh, DevKind::kDh, "p&w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + ", password \"" + c.password + "\"");
    camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(1);
    options.kinds = {c.sim_kind};
    options.bin_port = 0;
    options.user = "admin";
    options.password = c.password;
    sim_ = std::make_unique<camera_sim::CameraSim>(options);
    std::mutex m;
    std::vector<std::string> restarts;  // the simulator logs on its own threads
    sim_->OnLog = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(m);
      if (line.find("reboot.cgi") != std::string::npos) restarts.push_back(line);
    };
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    TDevInfo camera = Camera(c.kind, "00:1A:2B:5E:00:08", sim_->Cameras()[0].ip);
    camera.HttpPort = sim_->Cameras()[0].http_port;
    Prepare(camera, c.password);
    ShowStep();
    ASSERT_GT(page_->lstWiFi->Items().Count(), 0);
    page_->lstWiFi->SetItemIndex(0);
    page_->lstWiFiClick();
    page_->edtShareKey->SetText("key 1");
    ScriptedDialogs dialogs;
    AnswerRestartWait(dialogs);
    page_->BitBtn2->Click();
    EXPECT_EQ(dialogs.modal_forms.size(), 1u) << "the restart wait ran";
    host_->ShowPage("TfrmAdv_Main");
    sim_.reset();  // its log reaches this case's list no more
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].find("Auth Failed"), std::string::npos) << restarts[0];
  }
}

// Kind 9 on the simulator's "DH" camera: each network shows with its signal in brackets.
TEST_F(SetWifi, TarnOnTheSimulatorShowsEachSignal) {
  camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(1);
  options.user = "admin";
  options.password = "p&w";
  sim_ = std::make_unique<camera_sim::CameraSim>(options);
  std::string error;
  ASSERT_TRUE(sim_->Start(error)) << error;
  TDevInfo camera = Camera(DevKind::kDh, "00:1A:2B:5E:00:09", sim_->Cameras()[0].ip);
  camera.HttpPort = sim_->Cameras()[0].http_port;
  Prepare(camera);
  ShowStep();
  EXPECT_EQ(Captions(page_->lstWiFi->Items()),
            (std::vector<std::string>{"SimHome(-41)", "SimOffice 5G(-63)", "SimGuest(-80)"}));
}

// Kind 5 on the simulator's CTP camera: the scan, the read (name read-only, no use box), and
// Apply: the security of the network of exactly the name shown, the write, the restart.
TEST_F(SetWifi, CtpScanReadApply) {
  const TDevInfo camera =
      StartCtpCamera({"HomeOffice,00:11:22:33:44:02,1,0,1,1,55",
                      "Home,00:11:22:33:44:01,1,0,2,2,80", "Cafe,00:11:22:33:44:03,0,0,0,0,30"});
  camera_sim::CameraSim& sim = *sim_;

  // A camera of another kind first: the use box shows and the name is editable.
  Prepare(WebCamera(2));
  ShowStep();
  EXPECT_TRUE(page_->chkUseWiFi->Visible());
  EXPECT_FALSE(page_->edtSSID->ReadOnly());
  host_->ShowPage("TfrmAdv_Main");

  Prepare(camera);
  ShowStep();
  EXPECT_EQ(Captions(page_->lstWiFi->Items()),
            (std::vector<std::string>{"HomeOffice(55%)", "Home(80%)", "Cafe(30%)"}));
  ASSERT_NE(page_->CtpRecord(), nullptr);
  EXPECT_EQ(page_->edtSSID->Text(), "Home");
  EXPECT_TRUE(page_->edtSSID->ReadOnly());
  EXPECT_FALSE(page_->chkUseWiFi->Visible());
  EXPECT_FALSE(page_->Label1->Visible());
  EXPECT_EQ(page_->edtSSID->Tag(), 1);  // the row of exactly the name, not "HomeOffice"
  EXPECT_EQ(page_->edtShareKey->Text(), "secret12");

  // Choosing a row selects the security that Apply sends for it: the share key shows for WPA
  // networks (and the WEP boxes for none of them).
  struct Row {
    int index;
    int security;
    bool share_key;
  };
  for (const Row& r : {Row{0, 3, true}, Row{2, 0, false}, Row{1, 4, true}}) {
    SCOPED_TRACE(r.index);
    page_->lstWiFi->SetItemIndex(r.index);
    page_->lstWiFiClick();
    EXPECT_EQ(page_->cmbSecurity->ItemIndex(), r.security);
    EXPECT_EQ(page_->edtShareKey->Visible(), r.share_key);
    EXPECT_FALSE(page_->cmbSelKey->Visible());
  }
  EXPECT_EQ(page_->edtSSID->Text(), "Home");

  page_->edtShareKey->SetText("new & key");
  ScriptedDialogs dialogs;
  AnswerRestartWait(dialogs);
  page_->BitBtn2->Click();
  const camera_sim::CtpCameraState state = sim.CtpState(2);
  EXPECT_EQ(state.wnic_writes, 1);
  EXPECT_EQ(state.wnic.at("ssid"), "Home");
  EXPECT_EQ(state.wnic.at("authmode"), "WPA2PSK");  // Home's, not HomeOffice's WPAPSK
  EXPECT_EQ(state.wnic.at("encryptype"), "AES");
  EXPECT_EQ(state.wnic.at("key"), "new & key");
  EXPECT_EQ(state.wnic.at("enable"), "0");
  EXPECT_TRUE(state.restart_requested);
  EXPECT_EQ(dialogs.modal_forms.size(), 1u);

  // A name no scanned row carries: refused, nothing written.
  page_->edtSSID->SetText("Elsewhere");
  page_->BitBtn2->Click();
  EXPECT_EQ(sim.CtpState(2).wnic_writes, 1);
  EXPECT_EQ(dialogs.modal_forms.size(), 1u);
  CtpSockets().Clear();
  sim.Stop();
}

// Kind 5: after the read, the camera's own network is selected with the security entry its
// write carries, so a WPA network's key shows (and can be changed) without a click, and a WEP
// network's key stands in the WEP key box Apply sends.
TEST_F(SetWifi, CtpReadShowsTheKeyOfTheCamerasNetwork) {
  struct Case {
    const char* ssid;  // the camera's network
    int row;
    int security;
    bool share_key;
    bool wep_key;
  };
  const Case cases[] = {
      {"Home", 1, 4, true, false},        // WPA2-PSK AES, not HomeOffice's entry
      {"HomeOffice", 0, 3, true, false},  // WPA-PSK TKIP
      {"Cafe", 2, 0, false, false},       // open
      {"OldCam", 3, 1, false, true},      // WEP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ssid);
    const TDevInfo camera = StartCtpCamera(
        {"HomeOffice,00:11:22:33:44:02,1,0,1,1,55", "Home,00:11:22:33:44:01,1,0,2,2,80",
         "Cafe,00:11:22:33:44:03,0,0,0,0,30", "OldCam,00:11:22:33:44:04,1,0,0,0,40"});
    sim_->EditCtpState(2, [&](camera_sim::CtpCameraState& s) { s.wnic["ssid"] = c.ssid; });
    Prepare(camera);
    ShowStep();
    TfrmEsy_SetWIFI& p = *page_;
    ASSERT_NE(p.CtpRecord(), nullptr);
    EXPECT_EQ(p.lstWiFi->ItemIndex(), c.row);
    EXPECT_EQ(p.edtSSID->Tag(), c.row);
    EXPECT_EQ(p.edtSSID->Text(), c.ssid);
    EXPECT_EQ(p.cmbSecurity->ItemIndex(), c.security);
    EXPECT_EQ(p.edtShareKey->Visible(), c.share_key);
    EXPECT_EQ(p.edtShareKey->Text(), "secret12");
    EXPECT_EQ(p.edtKey[0]->Visible(), c.wep_key);
    if (c.wep_key) {
      EXPECT_EQ(p.edtKey[0]->Text(), "secret12");
    }
    host_->ShowPage("TfrmAdv_Main");
    CtpSockets().Clear();
    sim_->Stop();
  }
}

// Kind 5, a WEP network: choosing it shows the WEP key boxes, and the key typed into the chosen
// box is the key written (the hidden share key still holds the camera's old one).
TEST_F(SetWifi, CtpWepNetworkSendsTheTypedWepKey) {
  const TDevInfo camera =
      StartCtpCamera({"Home,00:11:22:33:44:01,1,0,2,2,80", "OldCam,00:11:22:33:44:04,1,0,0,0,40"});
  camera_sim::CameraSim& sim = *sim_;
  Prepare(camera);
  ShowStep();
  ASSERT_NE(page_->CtpRecord(), nullptr);
  EXPECT_EQ(page_->edtShareKey->Text(), "secret12");

  page_->lstWiFi->SetItemIndex(1);
  page_->lstWiFiClick();
  EXPECT_EQ(page_->edtSSID->Text(), "OldCam");
  EXPECT_EQ(page_->cmbSecurity->ItemIndex(), 1);
  EXPECT_FALSE(page_->edtShareKey->Visible());
  ASSERT_TRUE(page_->cmbSelKey->Visible());
  page_->cmbSelKey->SetItemIndex(2);
  page_->cmbSelKeyChange();
  EXPECT_TRUE(page_->edtKey[2]->Visible());
  page_->edtKey[2]->SetText("0123456789");

  ScriptedDialogs dialogs;
  AnswerRestartWait(dialogs);
  page_->BitBtn2->Click();
  const camera_sim::CtpCameraState state = sim.CtpState(2);
  EXPECT_EQ(state.wnic_writes, 1);
  EXPECT_EQ(state.wnic.at("ssid"), "OldCam");
  EXPECT_EQ(state.wnic.at("authmode"), "WEP");
  EXPECT_EQ(state.wnic.at("key"), "0123456789");
  CtpSockets().Clear();
  sim.Stop();
}

// Kind 5 with no settings read: the read says so, Apply writes nothing.
TEST_F(SetWifi, CtpWithoutARecord) {
  TDevInfo camera = Camera(DevKind::kCtp, "00:1A:2B:5E:00:05", "127.0.0.1");
  camera.HttpPort = 1;  // nothing listens
  Prepare(camera);
  ScriptedDialogs dialogs;
  ShowStep();
  EXPECT_EQ(page_->CtpRecord(), nullptr);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Unable to connect cameras!");
  page_->lstWiFi->Items().AddObject("Home(80%)", TWiFi2{"Home", 1, 0, 2, 2, "80"});
  page_->edtSSID->SetText("Home");
  page_->BitBtn2->Click();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.modal_forms.empty());
}

}  // namespace
