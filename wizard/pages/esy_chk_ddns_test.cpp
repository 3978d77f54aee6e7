// Tests of step 6, the DDNS step, and its settings dialog: how report lines fill the result box,
// the Modify button per kind, a check superseded by a newer one, the dialog's write per kind
// (kind 2 on a loopback web server, kind 9 through the series driver) and the Modify flow with
// the restart countdown, against a scripted DDNS service on 127.0.0.1.
#include "wizard/pages/esy_chk_ddns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/focus_order.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/ddns_service_sim.h"
#include "testing/http_server.h"
#include "testing/mains/harness.h"
#include "testing/qt_input.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/easy_test_util.h"

namespace {

using easytest::Camera;
using easytest::IsTabStop;
using easytest::PumpUntil;
using platform::ui::ScriptedDialogs;

constexpr const char* kHost = "ddns.example.test";

// Finishes a shown countdown: the camera is found again after 31 seconds.
int CameraBack(TForm& form) {
  auto& countdown = dynamic_cast<TfrmCountdown&>(form);
  for (int s = 0; s < 31; ++s) countdown.Timer1Timer();
  countdown.Timer2Timer();
  return form.ModalResult();
}

// A report thread that only carries a status and a line.
class Line : public TDdnsReportThread {
 public:
  Line() : TDdnsReportThread(hook_) {}
  void Execute() override {}

 private:
  platform::ui::QtMainThreadHook hook_;
};

class ChkDdns : public easytest::EasyPages {
 protected:
  void SetUp() override {
    EasyPages::SetUp();
    ASSERT_NE(service_.Start(), 0);
    ASSERT_NE(web_.Start(0), 0);
    platform::net::MapPort(808, service_.port());
    platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
      // The simulator's cameras name a DDNS server under .localhost.
      if (host.ends_with(".example.test") || host.ends_with(".localhost")) return {"127.0.0.1"};
      return {};
    });
  }
  void TearDown() override {
    host_.reset();  // the page waits for its checks
    service_.Stop();
    web_.Stop();
    platform::net::ClearPortMap();
    testing_harness::SetUp();
    EasyPages::TearDown();
  }

  // The advanced page with `camera` listed and chosen, login admin / "p&w"; the step is
  // registered and made when first shown.
  void Prepare(const TDevInfo& camera) {
    RegisterPageClass("TfrmEsy_ChkDDNS",
                      [this](TComponent* owner, TCameraSession* session) -> TfrmPageBase* {
                        page_ = Create<TfrmEsy_ChkDDNS>(owner, session);
                        return page_;
                      });
    RegisterStubPage("TfrmEsy_DevList", "stubDevList");
    ChooseCamera(camera, "admin", "p&w");
  }
  TDevInfo WebCamera(int kind, const std::string& id) {
    TDevInfo d = Camera(kind, "00:1A:2B:5E:00:01", "127.0.0.1");
    d.HttpPort = web_.port();
    d.DdnsServer = kHost;
    d.DdnsId = id;
    d.DdnsPwd = "pw";
    return d;
  }
  void ShowStep() { host_->ShowPage("TfrmEsy_ChkDDNS"); }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = 0; i < page_->memResult->LineCount(); ++i) {
      out.push_back(page_->memResult->Lines(i));
    }
    return out;
  }

  camera_sim::DdnsServiceSim service_;
  fakes::HttpServer web_;
  TfrmEsy_ChkDDNS* page_ = nullptr;
};

// Status 0 appends, 1 replaces the last line (or is the only one), 2 also says it succeeded.
TEST_F(ChkDdns, ReportLines) {
  Prepare(WebCamera(0, "id"));
  page_ = Create<TfrmEsy_ChkDDNS>(main_.get(), session_.get());  // not shown: no check of its own
  Line line;
  const std::pair<int, const char*> reports[] = {
      {1, "first"}, {0, "second"}, {0, "third"}, {1, "THIRD"}, {0, "    a\r\nb"}};
  for (const auto& [status, text] : reports) {
    line.ReportLine(status, text);
    page_->DdnsCheckReport(line);
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "second", "THIRD", "    a", "b"}));
  EXPECT_EQ(page_->lblOK->Caption(), "");
  line.ReportLine(2, "done");
  page_->DdnsCheckReport(line);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "second", "THIRD", "    a", "done"}));
  EXPECT_EQ(page_->lblOK->Caption(),
            "The current step has been successful! Click \"Next\" button to continue!");
}

// Modify shows for the kinds the dialog can write; a check runs on each showing.
TEST_F(ChkDdns, ShowingChecksAndModifyPerKind) {
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  const std::pair<int, bool> kinds[] = {{5, false}, {8, false}, {2, true},
                                        {9, false}, {3, true},  {0, true}};
  for (const auto& [kind, modify] : kinds) {
    SCOPED_TRACE(kind);
    TDevInfo camera = WebCamera(kind, "cam1");
    camera.Mac = "00:1A:2B:5E:00:0" + std::to_string(kind);
    Prepare(camera);
    ShowStep();
    EXPECT_EQ(page_->spbChangeDDNS->Visible(), modify);
    EXPECT_EQ(page_->edDDNSID->Text(), "cam1");
    EXPECT_EQ(page_->edDDNSServer->Text(), kHost);
    ASSERT_NE(page_->LatestCheck(), nullptr);
    host_->ShowPage("TfrmAdv_Main");
    ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }, 15000));
  }
  // A kind-0 camera goes straight to the service: success. The busy sign goes with the check.
  ShowStep();
  EXPECT_EQ(page_->lblOK->Caption(), "Checking...");
  EXPECT_TRUE(page_->Image1->HasPicture());
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }));
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(PumpUntil([&] { return !page_->Image1->Visible(); }, 1000));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Obtaining DDNS registration status ...\t\tSuccess!"}));
  EXPECT_EQ(page_->lblOK->Caption(),
            "The current step has been successful! Click \"Next\" button to continue!");
}

// The check's result box only reports: Tab passes it by, as it does every box with nothing to do.
TEST_F(ChkDdns, TabPassesTheResultBoxBy) {
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  Prepare(WebCamera(0, "cam1"));
  ShowStep();
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }, 15000));
  ASSERT_TRUE(page_->memResult->Showing());
  EXPECT_TRUE(IsTabStop(page_, page_->edDDNSID));
  EXPECT_FALSE(IsTabStop(page_, page_->memResult));
}

// Shown again while a check still runs: only the new check's lines appear.
TEST_F(ChkDdns, NewCheckSupersedesTheOld) {
  service_.AddAccount("fast", "pw", "cam.example.test:81");
  service_.ScriptRemote("slow", "0IDS_SERVER_NOID", 400);
  Prepare(WebCamera(0, "slow"));
  ShowStep();
  TCheckDDNSThread* first = page_->LatestCheck();
  ASSERT_TRUE(PumpUntil([&] { return page_->memResult->LineCount() == 1; }));
  host_->ShowPage("TfrmAdv_Main");
  adv_->Passes().AddOrUpdateDevice(WebCamera(0, "fast"));
  ShowStep();
  ASSERT_NE(page_->LatestCheck(), first);
  ASSERT_TRUE(PumpUntil([&] { return first->Finished() && page_->LatestCheck()->Finished(); }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Obtaining DDNS registration status ...\t\tSuccess!"}));
  // The old check's failing end, detached, leaves the new one's word alone.
  EXPECT_EQ(page_->lblOK->Caption(),
            "The current step has been successful! Click \"Next\" button to continue!");
}

// A check that ends without success stops saying "Checking...": the hint points at the lines
// and at Redetect, which checks again (and says "Checking..." again).
TEST_F(ChkDdns, AFailedCheckSaysSo) {
  service_.ScriptRemote("nobody", "0IDS_SERVER_NOID", 0);
  Prepare(WebCamera(0, "nobody"));
  ShowStep();
  EXPECT_EQ(page_->lblOK->Caption(), "Checking...");
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }));
  const std::string failed =
      "The check did not succeed; the lines above say why. Click \"Redetect\" to check again.";
  EXPECT_EQ(page_->lblOK->Caption(), failed);
  page_->spbCheck->Click();
  EXPECT_EQ(page_->lblOK->Caption(), "Checking...");
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }));
  EXPECT_EQ(page_->lblOK->Caption(), failed);
}

// The dialog's kind-2 write: the request, and each answer's outcome.
TEST_F(ChkDdns, DialogWritesKind2) {
  Prepare(WebCamera(2, "cam1"));
  TfrmEsy_SetDDNS dialog(nullptr, session_.get());
  dialog.SetCamera(web_.Url(""), "00:1A:2B:5E:00:01", DevKind::kMoi, "127.0.0.1", web_.port());
  dialog.edID->SetText(" new id ");
  dialog.edPwd->SetText("a&b#c");
  dialog.edServer->SetText("svc.example.test");
  fakes::HttpReply silent;
  silent.raw = [](const fakes::HttpReply::RawWrite&, const fakes::HttpReply::RawPause&) {};
  struct Case {
    const char* what;
    fakes::HttpReply reply;
    const char* message;  // "" none
    int result;
  };
  const Case cases[] = {
      {"Unauthorized", fakes::Text(200, "Unauthorized"),
       "Account and password of the camera are not correct!", mrNone},
      {"a 401 page saying so", fakes::Text(401, "401 Unauthorized"),
       "Account and password of the camera are not correct!", mrNone},
      {"a 404 page", fakes::Text(404, "Not Found"), "Unable to connect cameras!", mrNone},
      {"a 500 page", fakes::Text(500, "oops"), "Unable to connect cameras!", mrNone},
      {"no answer", silent, "Unable to connect cameras!", mrNone},
      {"ok", fakes::Text(200, "ok."), "", mrOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web_.Handle("/set_ddns.cgi", c.reply);
    dialog.SetModalResult(mrNone);
    ScriptedDialogs dialogs;
    dialog.btnOK->Click();
    EXPECT_EQ(dialog.ModalResult(), c.result);
    if (*c.message) {
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text, c.message);
      EXPECT_EQ(dialogs.messages[0].caption, "Error");
    } else {
      EXPECT_TRUE(dialogs.messages.empty());
    }
  }
  EXPECT_EQ(web_.Requests().back().target,
            "/set_ddns.cgi?cam_user=admin&cam_pwd=p%26w&service=7&user=new%20id&pwd=a%26b%23c"
            "&host=&proxy_svr=svc.example.test&proxy_port=808&restart_dyndns=1");
  EXPECT_FALSE(web_.Requests().back().HasHeader("Authorization"));
  // Other kinds the dialog cannot write: nothing sent, the dialog stays.
  const size_t sent = web_.Requests().size();
  for (int kind : {5, 8, 0}) {
    dialog.SetCamera(web_.Url(""), "00:1A:2B:5E:00:01", kind, "127.0.0.1", web_.port());
    dialog.SetModalResult(mrNone);
    dialog.btnOK->Click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
  }
  // Kind 3 not in the device list: nothing to write.
  dialog.SetCamera(web_.Url(""), "00:99:99:99:99:99", DevKind::kUisp, "127.0.0.1", web_.port());
  dialog.btnOK->Click();
  EXPECT_EQ(dialog.ModalResult(), mrNone);
  EXPECT_EQ(web_.Requests().size(), sent);
  dialog.btnCancel->Click();
  EXPECT_EQ(dialog.ModalResult(), mrCancel);
}

// Kind 9 through the series driver: the values go into its DDNS record; its result decides.
TEST_F(ChkDdns, DialogWritesKind9) {
  TarnTimeouts t;
  t.ddns = t.set_ddns = 2000;
  tarn_->set_timeouts(t);
  Prepare(WebCamera(9, "cam1"));
  web_.Handle("/get_params.cgi",
              fakes::Text(200,
                          "var ddns_service=11;\r\nvar ddns_proxy_svr=\"old.test\";\r\n"
                          "var ddns_proxy_port=808;\r\nvar ddns_user=\"old\";\r\n"));
  tarn_->GetDDNS("admin", "p&w", false);
  TfrmEsy_SetDDNS dialog(nullptr, session_.get());
  dialog.SetCamera(web_.Url(""), "00:1A:2B:5E:00:01", DevKind::kDh, "127.0.0.1", web_.port());
  dialog.edID->SetText("newid");
  dialog.edPwd->SetText("pw2");
  dialog.edServer->SetText("new.example.test ");
  const std::tuple<const char*, const char*, int> cases[] = {{"refused", "fail", mrNone},
                                                             {"ok", "ok", mrOk}};
  for (const auto& [what, answer, result] : cases) {
    SCOPED_TRACE(what);
    web_.Handle("/set_ddns.cgi", fakes::Text(200, answer));
    ScriptedDialogs dialogs;
    dialog.SetModalResult(mrNone);
    dialog.btnOK->Click();
    EXPECT_EQ(dialog.ModalResult(), result);
    EXPECT_EQ(dialogs.messages.size(), result == mrOk ? 0u : 1u);
  }
  const std::string sent = web_.Requests().back().target;
  EXPECT_NE(sent.find("&user=newid&pwd=pw2&host=&proxy_svr=new.example.test&proxy_port=808"),
            std::string::npos)
      << sent;
  web_.Stop();
  ScriptedDialogs dialogs;
  dialog.SetModalResult(mrNone);
  dialog.btnOK->Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Unable to connect cameras!");
}

// Modify on a kind-2 camera: the dialog writes, the countdown ends with the camera back under
// its new DDNS values, the check runs again and the boxes show them.
TEST_F(ChkDdns, ModifyWritesWaitsAndChecksAgain) {
  service_.AddAccount("cam2", "pw2", "cam.example.test:81");
  web_.Handle("/get_params.cgi",
              fakes::Text(200, "var ddns_service=7;\r\nvar ddns_proxy_svr='" + std::string(kHost) +
                                   "';\r\nvar ddns_proxy_port=808;\r\nvar ddns_user='cam2';\r\n"
                                   "var ddns_pwd='pw2';\r\n"));
  web_.Handle("/set_ddns.cgi", fakes::Text(200, "ok"));
  Prepare(WebCamera(2, "cam1"));
  ShowStep();
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }));
  ScriptedDialogs dialogs;
  dialogs.AnswerModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmEsy_SetDDNS&>(form);
    EXPECT_EQ(dialog.edID->Text(), "cam1");
    EXPECT_EQ(dialog.edPwd->Text(), "pw");
    EXPECT_EQ(dialog.edServer->Text(), kHost);
    dialog.edID->SetText("cam2");
    dialog.edPwd->SetText("pw2");
    dialog.btnOK->Click();
    return form.ModalResult();
  });
  dialogs.AnswerModal([&](TForm& form) {
    TDevInfo changed = WebCamera(2, "cam2");
    changed.DdnsPwd = "pw2";
    adv_->Passes().AddOrUpdateDevice(changed);  // the camera answers the search again
    return CameraBack(form);
  });
  page_->spbChangeDDNS->Click();
  EXPECT_EQ(dialogs.modal_forms, (std::vector<std::string>{"frmEsy_SetDDNS", "frmCountdown"}));
  bool written = false;
  for (const auto& r : web_.Requests()) {
    written = written || (r.path == "/set_ddns.cgi" && r.QueryValue("user") == "cam2");
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(page_->edDDNSID->Text(), "cam2");
  EXPECT_EQ(page_->edDDNSServer->Text(), kHost);
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Obtaining DDNS options from the camera...\t\tSuccess!",
                                      "Obtaining DDNS registration status ...\t\tSuccess!"}));
}

// Return in the ID and server boxes runs Modify where the camera's kind has it and otherwise
// nothing; it never goes on to step 7 (it used to). After a successful Modify the focus is on
// Next, so a second Return goes on rather than writing again.
TEST_F(ChkDdns, ReturnInTheDdnsBoxesModifiesNeverLeaves) {
  web_.Handle("/set_ddns.cgi", fakes::Text(200, "ok"));
  RegisterStubPage("TfrmEsy_PortForward", "stubPortForward");
  auto press_return = [&](TControl* field) {
    field->SetFocus();
    testutil::SendKey(field->Widget(), Qt::Key_Return);
  };
  ScriptedDialogs dialogs;
  Prepare(WebCamera(8, "cam1"));
  ShowStep();
  for (TEdit* box : {page_->edDDNSID, page_->edDDNSServer}) {
    SCOPED_TRACE(box->Name());
    press_return(box);
    EXPECT_TRUE(dialogs.modal_forms.empty()) << "kind 8 has no Modify";
    EXPECT_EQ(Shown(), page_);
  }

  host_->ShowPage("TfrmAdv_Main");
  Prepare(WebCamera(2, "cam1"));
  ShowStep();
  dialogs.AnswerModal([](TForm& form) {
    dynamic_cast<TfrmEsy_SetDDNS&>(form).btnOK->Click();
    return form.ModalResult();
  });
  dialogs.AnswerModal(CameraBack);
  press_return(page_->edDDNSServer);
  EXPECT_EQ(dialogs.modal_forms, (std::vector<std::string>{"frmEsy_SetDDNS", "frmCountdown"}));
  EXPECT_EQ(Shown(), page_);
  EXPECT_EQ(platform::ui::FocusedControl(main_.get()), page_->Buttons.btnNext);
  testutil::SendKey(main_->Widget()->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialogs.modal_forms.size(), 2u) << "no second write";
  EXPECT_EQ(Shown()->Name(), "stubPortForward");
}

// Modify's countdown results: cancelled goes to step 3; timed out asks, Yes goes to step 3.
TEST_F(ChkDdns, ModifyCountdownResults) {
  web_.Handle("/set_ddns.cgi", fakes::Text(200, "ok"));
  const auto ok = [](TForm& form) {
    dynamic_cast<TfrmEsy_SetDDNS&>(form).btnOK->Click();
    return form.ModalResult();
  };
  const auto timeout = [](TForm& form) {
    auto& countdown = dynamic_cast<TfrmCountdown&>(form);
    for (int s = 0; s < 41 && form.ModalResult() == mrNone; ++s) countdown.Timer1Timer();
    return form.ModalResult();
  };
  const auto cancel = [](TForm& form) {
    dynamic_cast<TfrmCountdown&>(form).btnCancel->Click();
    return form.ModalResult();
  };
  struct Case {
    const char* what;
    std::function<int(TForm&)> countdown;
    std::vector<int> answers;
    std::vector<std::string> captions;
    bool step3;
  };
  const Case cases[] = {
      {"cancelled", cancel, {platform::ui::IDYES}, {"Confirmation"}, true},
      {"timed out, No", timeout, {platform::ui::IDNO}, {"Warning"}, false},
      {"timed out, Yes", timeout, {platform::ui::IDYES}, {"Warning"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(WebCamera(2, "cam1"));
    ShowStep();
    ScriptedDialogs dialogs;
    dialogs.AnswerModal(ok);
    dialogs.AnswerModal(c.countdown);
    for (int a : c.answers) dialogs.AnswerMessage(a);
    page_->spbChangeDDNS->Click();
    std::vector<std::string> captions;
    for (const auto& m : dialogs.messages) captions.push_back(m.caption);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(Shown() != page_, c.step3);
    // A dialog cancelled: no countdown.
    dialogs.AnswerModal([](TForm& form) {
      dynamic_cast<TfrmEsy_SetDDNS&>(form).btnCancel->Click();
      return form.ModalResult();
    });
    ShowStep();
    page_->spbChangeDDNS->Click();
    EXPECT_EQ(dialogs.modal_forms.back(), "frmEsy_SetDDNS");
  }
}

// End to end with the simulator's MO_I camera: Modify writes set_ddns.cgi with the camera's
// login, the countdown ends when the camera answers the search again, and the recheck shows the
// ID and server it now reports and finds it registered. A wrong camera login keeps the dialog.
TEST_F(ChkDdns, ModifyOnASimulatedCamera) {
  camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(2);  // the second is a MO_I camera
  camera_sim::CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  platform::net::MapPort(10000, sim.MoiPort());
  const camera_sim::SimCamera before = sim.Cameras()[1];
  service_.AddAccount("newcam", "newpw", "cam.example.test:81");
  UseLoopbackPc();
  MakeHost();
  ASSERT_TRUE(PumpUntil(
      [&] {
        adv_->Timer1Timer();
        PumpUntil([] { return false; }, 50);
        for (int i = 0; i < adv_->Devices().Count(); ++i) {
          if (adv_->Devices().Item(i).Kind == DevKind::kMoi) return true;
        }
        return false;
      },
      15000));
  const TDevInfo* found = nullptr;
  for (int i = 0; i < adv_->Devices().Count(); ++i) {
    if (adv_->Devices().Item(i).Kind == DevKind::kMoi) found = &adv_->Devices().Item(i);
  }
  ASSERT_NE(found, nullptr);
  const TDevInfo camera = *found;
  EXPECT_EQ(camera.HttpPort, before.http_port);
  Prepare(camera);
  Global::CamUser = before.user;
  Global::CamPassword = before.password;
  ShowStep();
  EXPECT_TRUE(page_->spbChangeDDNS->Visible());
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }, 15000));

  ScriptedDialogs dialogs;
  dialogs.AnswerModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmEsy_SetDDNS&>(form);
    dialog.edID->SetText("newcam");
    dialog.edPwd->SetText("newpw");
    dialog.edServer->SetText("svc.example.test");
    Global::CamPassword = "wrong";
    dialog.btnOK->Click();  // refused: the dialog stays
    EXPECT_EQ(form.ModalResult(), mrNone);
    Global::CamPassword = before.password;
    dialog.btnOK->Click();
    return form.ModalResult();
  });
  dialogs.AnswerModal([&](TForm& form) {
    adv_->Timer1Timer();  // a search pass brings the camera's new DDNS values
    PumpUntil([&] {
      const TDevInfo* row = adv_->Devices().FindDeviceByMac(camera.Mac);
      return row && row->DdnsId == "newcam";
    });
    return CameraBack(form);
  });
  page_->spbChangeDDNS->Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Account and password of the camera are not correct!");
  const camera_sim::SimCamera after = sim.Cameras()[1];
  EXPECT_EQ(after.ddns_id, "newcam");
  EXPECT_EQ(after.ddns_server, "svc.example.test");
  EXPECT_EQ(page_->edDDNSID->Text(), "newcam");
  EXPECT_EQ(page_->edDDNSServer->Text(), "svc.example.test");
  ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }, 15000));
  PumpUntil([] { return false; }, 50);
  ASSERT_GE(page_->memResult->LineCount(), 1);
  EXPECT_EQ(page_->memResult->Lines(page_->memResult->LineCount() - 1),
            "Obtaining DDNS registration status ...\t\tSuccess!");
  host_.reset();
  sim.Stop();
}

}  // namespace
