// Tests of step 7, the port-forwarding step: what each camera kind shows and asks the router
// for, the router and Internet "Open" buttons, the reachability check's lines and its Open
// button, a check superseded by a newer one, and the mapping dialog's OK (check again) and
// Cancel (nothing), against a scripted DDNS service on 127.0.0.1 and a fake router plug-in.
#include "wizard/pages/esy_port_forward.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/focus_order.h"
#include "testing/camera_sim/ddns_service_sim.h"
#include "testing/http_server.h"
#include "testing/mains/harness.h"
#include "testing/qt_input.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/port_forward.h"
#include "wizard/router/router_test_util.h"

namespace {

using easytest::Camera;
using easytest::IsTabStop;
using easytest::PumpUntil;
using platform::ui::ScriptedDialogs;

constexpr const char* kHost = "ddns.example.test";
constexpr const char* kSuccess = "Checking...\t\tSuccefully";
constexpr const char* kNoMapping =
    "Click the \"Set port mapping\" button,which can set up port mapping on the router "
    "automatically.";
constexpr const char* kMapped =
    "Port Forward setting successfully, click \"Next\" button to continue.";

class PortForwardStep : public easytest::EasyPages {
 protected:
  void SetUp() override {
    EasyPages::SetUp();
    StrRes::LangDir = std::string(std::getenv("ZV_SOURCE_DIR")) + "/wizard/shell/lang/";
    StrRes::SetLanguage("en");
    ASSERT_NE(service_.Start(), 0);
    platform::net::MapPort(808, service_.port());
    platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
      if (host.ends_with(".example.test")) return {"127.0.0.1"};
      return {};
    });
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      opened_.push_back(argv.back());
      return true;
    });
    InstallRouter();  // the dialog finds its router list without the maker's server
  }
  void TearDown() override {
    host_.reset();  // the page waits for its checks
    service_.Stop();
    platform::net::ClearPortMap();
    platform::os::SetLauncherForTesting(nullptr);
    testing_harness::SetUp();
    EasyPages::TearDown();
  }

  // The advanced page with `camera` listed and chosen; the step registered.
  void Prepare(const TDevInfo& camera) {
    pc_ip = "127.0.0.1";
    pc_mask = "255.0.0.0";
    if (!adv_) MakeHost();
    RegisterPageClass("TfrmEsy_PortForward",
                      [this](TComponent* owner, TCameraSession* session) -> TfrmPageBase* {
                        page_ = Create<TfrmEsy_PortForward>(owner, session);
                        return page_;
                      });
    RegisterStubPage("TfrmEsy_ChkDDNS", "stubChkDDNS");
    RegisterStubPage("TfrmEsy_SelAccess", "stubSelAccess");
    adv_->Passes().AddOrUpdateDevice(camera);
    Global::SelectedMac = camera.Mac;
    Global::SelectedIp = camera.IP;
    Global::CamUser = "admin";
    Global::CamPassword = "pw";
  }
  static TDevInfo DdnsCamera(int kind, const std::string& id) {
    TDevInfo d = Camera(kind, "00:1A:2B:5E:00:07", "127.0.0.7");
    d.HttpPort = 8081;
    d.DataPort = 9001;
    d.DdnsServer = kHost;
    d.DdnsId = id;
    d.OuterPort = 1;
    return d;
  }
  void ShowStep() { host_->ShowPage("TfrmEsy_PortForward"); }
  void WaitCheck() {
    ASSERT_TRUE(PumpUntil([&] { return page_->LatestCheck()->Finished(); }, 15000));
    PumpUntil([] { return false; }, 50);  // the last report's hand-over
    // The busy sign goes with the check, however it ended.
    EXPECT_TRUE(PumpUntil([&] { return !page_->Image1->Visible(); }, 1000));
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int i = 0; i < page_->memResult->LineCount(); ++i) {
      out.push_back(page_->memResult->Lines(i));
    }
    return out;
  }
  bool OpenShown() const { return page_->spbOpenOuter->Visible() && page_->imgArrow->Visible(); }

  // A router model served by the fake plug-in, in a program folder of its own.
  void InstallRouter() {
    platform::os::SetProgramFileForTesting(dir_.Join("quorvin"));
    plugin_ = std::make_unique<routertest::FakePlugin>(
        routertest::InstallOneRouter(FAKE_ROUTER_PATH, dir_.Join("")));
  }

  camera_sim::DdnsServiceSim service_;
  platform::os::TestTempDir dir_;
  std::unique_ptr<routertest::FakePlugin> plugin_;
  std::vector<std::string> opened_;
  TfrmEsy_PortForward* page_ = nullptr;
};

// The boxes per kind, and the ports each kind asks the router to map.
TEST_F(PortForwardStep, KindsShowAndAskTheirPorts) {
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  struct Case {
    int kind;
    uint32_t http_port;
    std::vector<int> asked;
    const char* outer;
  };
  const Case cases[] = {
      {DevKind::kBin, 8081, {8081, 9001}, "http://cam1.example.test:8081"},
      {DevKind::kMoi, 8081, {8081}, "http://cam1.example.test:8081"},
      {DevKind::kDh, 80, {80}, "http://cam1.example.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TDevInfo camera = DdnsCamera(c.kind, "cam1");
    camera.HttpPort = c.http_port;
    Prepare(camera);
    ShowStep();
    const bool data_port = c.kind == DevKind::kBin;
    EXPECT_EQ(page_->edDataPort->Visible(), data_port);
    EXPECT_EQ(page_->Label5->Visible(), data_port);
    EXPECT_EQ(page_->edIP->Text(), "127.0.0.7");
    EXPECT_EQ(page_->edPort->Text(), std::to_string(c.http_port));
    EXPECT_EQ(page_->edDataPort->Text(), "9001");
    EXPECT_EQ(page_->edOuterUrl->Text(), c.outer);
    EXPECT_EQ(page_->lblOK->Caption(), kNoMapping);
    EXPECT_FALSE(OpenShown());
    std::vector<int> asked;
    ScriptedDialogs dialogs;
    dialogs.AnswerModal([&](TForm& form) {
      auto& dialog = dynamic_cast<TfrmPortForward&>(form);
      for (const TPortRow* row : dialog.dsNeed.Visible()) {
        EXPECT_EQ(row->IP, "127.0.0.7");
        EXPECT_EQ(row->Protocol, "TCP");
        asked.push_back(row->PPort);
      }
      return mrCancel;
    });
    page_->BitBtn1->Click();
    EXPECT_EQ(asked, c.asked);
    WaitCheck();
    host_->ShowPage("TfrmAdv_Main");
  }
}

// The router's address is the advanced page's gateway, taken when the page is made; "Open"
// opens it as a web address only when it makes one; the dialog gets it as it stands.
TEST_F(PortForwardStep, RouterAddress) {
  pc_gate = "";
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  EXPECT_EQ(page_->edRouterIP->Text(), "");
  struct Case {
    const char* router;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"", {}},
      {"127.0.0.254", {"http://127.0.0.254"}},
      {"127.0.0.254 x", {}},
      {"127.0.0.254\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.router);
    opened_.clear();
    page_->edRouterIP->SetText(c.router);
    page_->spbOpenRouter->Click();
    EXPECT_EQ(opened_, c.opened);
  }
  page_->edRouterIP->SetText("");
  std::string router = "unset";
  ScriptedDialogs dialogs;
  dialogs.AnswerModal([&](TForm& form) {
    router = dynamic_cast<TfrmPortForward&>(form).FRouterIP;
    return mrCancel;
  });
  page_->BitBtn1->Click();
  EXPECT_EQ(router, "");
  WaitCheck();
}

TEST_F(PortForwardStep, RouterAddressFromTheGateway) {
  UseLoopbackPc();
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  EXPECT_EQ(page_->edRouterIP->Text(), "127.0.0.254");
  // Edited by the user, it stays when the page is shown again.
  page_->edRouterIP->SetText("127.0.0.253");
  WaitCheck();
  host_->ShowPage("TfrmAdv_Main");
  ShowStep();
  EXPECT_EQ(page_->edRouterIP->Text(), "127.0.0.253");
  WaitCheck();
}

// Success shows the Internet URL's Open and the arrow; Open opens only a proper web address;
// Redetect hides them until the next success, and a failure says what to do.
TEST_F(PortForwardStep, SuccessShowsOpenAndRedetectHidesIt) {
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  service_.ScriptCheckUrl("1");
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  WaitCheck();
  EXPECT_EQ(Lines(), std::vector<std::string>{kSuccess});
  EXPECT_TRUE(OpenShown());
  EXPECT_EQ(page_->lblOK->Caption(), kMapped);
  page_->spbOpenOuter->Click();
  EXPECT_EQ(opened_, std::vector<std::string>{"http://cam1.example.test:8081"});

  page_->btnCheck->Click();
  EXPECT_FALSE(OpenShown());
  EXPECT_EQ(page_->lblOK->Caption(), kMapped) << "Redetect keeps the hint";
  WaitCheck();
  EXPECT_FALSE(OpenShown());
  const std::vector<std::string> lines = Lines();
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Checking...\t\tFailed, this camera can not be connected in external network.");
  EXPECT_EQ(lines[1], "    Approach:");
  EXPECT_EQ(service_.Count("checkurl.asp"), 4);
}

// An Internet URL made of what the camera reports is opened only as a proper web address.
TEST_F(PortForwardStep, OuterOpenRefusesABrokenAddress) {
  service_.AddAccount("a b", "pw", "cam.example.test:81");
  service_.ScriptCheckUrl("1");
  Prepare(DdnsCamera(DevKind::kMoi, "a b"));
  ShowStep();
  WaitCheck();
  ASSERT_TRUE(OpenShown());
  EXPECT_EQ(page_->edOuterUrl->Text(), "http://a b.example.test:8081");
  page_->spbOpenOuter->Click();
  EXPECT_TRUE(opened_.empty());
}

// Shown again while a check still runs: only the new check's lines appear.
TEST_F(PortForwardStep, NewCheckSupersedesTheOld) {
  service_.ScriptRemote("slow", "0IDS_SERVER_NOID", 400);
  service_.AddAccount("fast", "pw", "cam.example.test:81");
  service_.ScriptCheckUrl("1");
  Prepare(DdnsCamera(DevKind::kMoi, "slow"));
  ShowStep();
  TCheckFortwordThread* first = page_->LatestCheck();
  host_->ShowPage("TfrmAdv_Main");
  adv_->Passes().AddOrUpdateDevice(DdnsCamera(DevKind::kMoi, "fast"));
  ShowStep();
  ASSERT_NE(page_->LatestCheck(), first);
  ASSERT_TRUE(PumpUntil([&] { return first->Finished() && page_->LatestCheck()->Finished(); }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Lines(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(service_.Count("getremote.asp"), 2);
}

// Without a chosen camera: empty boxes, no check, no dialog.
TEST_F(PortForwardStep, NoCamera) {
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  WaitCheck();
  host_->ShowPage("TfrmAdv_Main");
  Global::SelectedMac = "00:99:99:99:99:99";
  Global::SelectedIp = "127.9.9.9";
  TCheckFortwordThread* before = page_->LatestCheck();
  ShowStep();
  for (TEdit* edit : {page_->edIP, page_->edPort, page_->edDataPort, page_->edOuterUrl}) {
    EXPECT_EQ(edit->Text(), "") << edit->Name();
  }
  EXPECT_EQ(page_->lblOK->Caption(), kNoMapping);
  ScriptedDialogs dialogs;
  page_->btnCheck->Click();
  page_->BitBtn1->Click();
  EXPECT_EQ(page_->LatestCheck(), before);
  EXPECT_TRUE(dialogs.modal_forms.empty());
}

// OK in the dialog maps the ports on the router and checks again; Cancel leaves the box.
TEST_F(PortForwardStep, MappingThenRecheck) {
  UseLoopbackPc();
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  for (int i = 0; i < 3; ++i) service_.ScriptCheckUrl("0");
  Prepare(DdnsCamera(DevKind::kBin, "cam1"));
  ShowStep();
  WaitCheck();
  const std::vector<std::string> failed = Lines();
  ASSERT_GT(failed.size(), 2u);
  TCheckFortwordThread* first = page_->LatestCheck();

  ScriptedDialogs dialogs;
  dialogs.AnswerModal([](TForm&) { return mrCancel; });
  page_->BitBtn1->Click();
  EXPECT_EQ(page_->LatestCheck(), first);
  EXPECT_EQ(Lines(), failed);

  service_.ScriptCheckUrl("1");
  dialogs.AnswerModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmPortForward&>(form);
    dialog.edtUser->SetText("admin");
    dialog.BitBtn1Click();
    return dialog.ModalResult();
  });
  page_->BitBtn1->Click();
  const std::string request = plugin_->Request("SetPortForward");
  EXPECT_NE(request.find("<Name>127.0.0.7:8081</Name>"), std::string::npos) << request;
  EXPECT_NE(request.find("<Name>127.0.0.7:9001</Name>"), std::string::npos) << request;
  EXPECT_EQ(plugin_->Calls()[0].fields.at("ip"), "127.0.0.254");
  ASSERT_NE(page_->LatestCheck(), first);
  WaitCheck();
  EXPECT_EQ(Lines(), std::vector<std::string>{kSuccess});
  EXPECT_TRUE(OpenShown());
}

// While the dialog fetches the router list, the step keeps painting, looks busy and takes no
// input: Next does not leave it, Return does not start a second run, and the dialog opens
// over the step that asked for it.
TEST_F(PortForwardStep, MappingWaitTakesNoInput) {
  std::filesystem::remove_all(dir_.Join("Router"));
  std::atomic<bool> input_sent{false};
  std::atomic<int> ticks{0};
  fakes::HttpServer routers;
  ASSERT_NE(routers.Start(), 0);
  // The list comes once the input below was sent and the loop turned a while (at most 10 s).
  routers.Handle("/router.txt", [&](const fakes::HttpRecordedRequest&) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(input_sent && ticks > 10) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fakes::Text(
        200, "[Router]\r\nCount=1\r\n[ROUTER]\r\nRenName1=TP-Link\r\nrpath1=tplink.dll\r\n");
  });
  std::ofstream(dir_.Join("config.ini"))
      << "[Setup]\r\nRouterUrl=" << routers.Url("/router.txt") << "\r\n";
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  WaitCheck();

  QWidget* window = main_->Widget();
  bool veiled = false;
  QTimer painting;  // the loop keeps turning during the wait
  QObject::connect(&painting, &QTimer::timeout, [&] { ++ticks; });
  painting.start(50);
  QTimer::singleShot(500, [&] {
    veiled = window->findChild<QWidget*>("busyVeil") != nullptr;
    for (int i = 0; i < 3; ++i) testutil::SendKey(page_->BitBtn1->Widget(), Qt::Key_Space);
    testutil::SendClick(page_->BitBtn1->Widget());
    testutil::SendClick(page_->Buttons.btnNext->Widget());
    input_sent = true;
  });
  ScriptedDialogs dialogs;
  TControl* shown_under_dialog = nullptr;
  dialogs.AnswerModal([&](TForm&) {
    shown_under_dialog = Shown();
    return mrCancel;
  });
  page_->BitBtn1->Click();
  EXPECT_TRUE(veiled) << "the window looks busy";
  EXPECT_GT(ticks, 10);
  EXPECT_EQ(dialogs.modal_forms.size(), 1u) << "one run, one dialog";
  EXPECT_EQ(shown_under_dialog, page_) << "the dialog opens over step 7";
  EXPECT_EQ(Shown(), page_);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(routers.Requests().size(), 1u);
  EXPECT_EQ(window->findChild<QWidget*>("busyVeil"), nullptr) << "the veil goes with the wait";
  // After the wait the step takes input again.
  testutil::SendClick(page_->Buttons.btnNext->Widget());
  EXPECT_EQ(Shown()->Name(), "stubSelAccess");
  routers.Stop();
}

// The check's result box only reports: Tab passes it by.
TEST_F(PortForwardStep, TabPassesTheResultBoxBy) {
  service_.AddAccount("cam1", "pw", "cam.example.test:81");
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  WaitCheck();
  ASSERT_TRUE(page_->memResult->Showing());
  EXPECT_TRUE(IsTabStop(page_, page_->edOuterUrl));
  EXPECT_FALSE(IsTabStop(page_, page_->memResult));
}

// Return in the camera's and the router's boxes opens the port mapping and stays on the step
// (it used to go on to step 8); in the Internet address it opens the address once the check
// has shown its Open button, and before that does nothing. After a mapping the focus is on
// Next, so a second Return goes on rather than mapping again.
TEST_F(PortForwardStep, ReturnInAFieldMapsOrOpensNeverLeaves) {
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  WaitCheck();
  ASSERT_FALSE(page_->spbOpenOuter->Visible());
  auto press_return = [&](TControl* field) {
    field->SetFocus();
    testutil::SendKey(field->Widget(), Qt::Key_Return);
  };
  ScriptedDialogs dialogs;
  for (TEdit* field : {page_->edIP, page_->edPort, page_->edRouterIP, page_->edOuterUrl}) {
    SCOPED_TRACE(field->Name());
    const bool maps = field != page_->edOuterUrl;
    dialogs.modal_forms.clear();
    if (maps) dialogs.AnswerModal([](TForm&) { return mrCancel; });
    press_return(field);
    EXPECT_EQ(dialogs.modal_forms.size(), maps ? 1u : 0u);
    EXPECT_EQ(Shown(), page_);
  }
  EXPECT_TRUE(opened_.empty());
  page_->spbOpenOuter->Show();
  press_return(page_->edOuterUrl);
  EXPECT_EQ(opened_, std::vector<std::string>{page_->edOuterUrl->Text()});

  dialogs.modal_forms.clear();
  dialogs.AnswerModal([](TForm&) { return mrOk; });
  press_return(page_->edRouterIP);
  ASSERT_EQ(dialogs.modal_forms.size(), 1u);
  EXPECT_EQ(platform::ui::FocusedControl(main_.get()), page_->Buttons.btnNext);
  WaitCheck();
  testutil::SendKey(main_->Widget()->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialogs.modal_forms.size(), 1u) << "no second mapping";
  EXPECT_EQ(Shown()->Name(), "stubSelAccess");
}

// Back and Next follow the step graph; Next counts the camera.
TEST_F(PortForwardStep, BackAndNext) {
  Prepare(DdnsCamera(DevKind::kMoi, "cam1"));
  ShowStep();
  WaitCheck();
  Global::CameraNo = 3;
  EXPECT_TRUE(page_->Next());
  EXPECT_EQ(Global::CameraNo, 4);
  EXPECT_EQ(Shown()->Name(), "stubSelAccess");
  ShowStep();
  WaitCheck();
  EXPECT_TRUE(page_->Back());
  EXPECT_EQ(Global::CameraNo, 4);
  EXPECT_EQ(Shown()->Name(), "stubChkDDNS");
}

}  // namespace
