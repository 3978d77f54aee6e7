// easy_test_util.h
//
// The main window around the easy steps in tests: a camera session started as the main window
// starts it (listeners on free ports, a loopback "DH" driver that is also the program's
// TarnDevice, one PC adapter, no outside library), a shown main form with its content panel and
// a page host that hands the session to its pages, the advanced page made first (its timer
// driven by hand), and the language files of easy_testdata/.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/str_res.h"
#include "platform/os/paths.h"
#include "platform/ui/controls.h"
#include "platform/ui/focus_order.h"
#include "platform/ui/main_thread.h"
#include "testing/qt_pump.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/search_passes_test_util.h"
#include "wizard/pages/adv_main.h"
#include "wizard/shell/global.h"
#include "wizard/shell/page_base.h"

namespace easytest {

// Waits for a state while the event loop runs.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  return testutil::PumpQtUntil(done, timeout_ms);
}

// Whether Tab stops at `control` among the controls of `root`.
inline bool IsTabStop(TControl* root, TControl* control) {
  for (const platform::ui::TabStop& stop : platform::ui::TabStops(root)) {
    if (stop.control == control) return true;
  }
  return false;
}

inline TDevInfo Camera(int kind, const std::string& mac, const std::string& ip) {
  TDevInfo d;
  d.Kind = kind;
  d.Mac = mac;
  d.MacNorm = NormalizeMac(mac);
  d.DevName = "Cam";
  d.IP = ip;
  d.NetMask = "255.255.255.0";
  d.Gateway = "192.168.0.1";
  d.Dns1 = "192.168.0.1";
  d.HttpPort = 80;
  d.DataPort = 554;
  d.IPMode = 2;
  d.DdnsId = "id" + mac.substr(mac.size() < 2 ? 0 : mac.size() - 2);
  return d;
}

// The camera session as tests make it, over `settings`: listeners on free ports, the given "DH"
// driver, no outside library, no adapters (tests that need one set get_adapters).
inline TCameraSessionSettings LoopbackSessionSettings(std::shared_ptr<TTarnSeries> tarn,
                                                      TCameraSessionSettings settings = {}) {
  settings.listeners = {0, 0, 0, 0, 0, {}};
  settings.tarn = std::move(tarn);
  settings.library_folder = "/nonexistent-quorvin-test";
  settings.get_adapters = [](TAdapterList&) {};
  return settings;
}

// The advanced page as tests make it: its timer is driven by hand.
inline TAdvMainSettings HandTimerAdvSettings() {
  TAdvMainSettings settings;
  settings.start_timer = false;
  return settings;
}

// Registers the advanced page made with HandTimerAdvSettings.
inline void RegisterHandTimerAdvPage() {
  RegisterPageClass("TfrmAdv_Main", [](TComponent* owner, TCameraSession* session) {
    return Create<TfrmAdv_Main>(owner, session, HandTimerAdvSettings());
  });
}

class EasyPages : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::os::SetProgramFileForTesting("/opt/quorvin/quorvin");
    const char* src = std::getenv("ZV_SOURCE_DIR");
    StrRes::LangDir = std::string(src ? src : ".") + "/wizard/pages/easy_testdata/";
    StrRes::SetLanguage("en");
    ASSERT_TRUE(peers_.Start());
    tarn_ = testutil::LoopbackTarn(hook_);
    TarnDevice = tarn_;
    Global::ClearState();
    Global::Authenticated = false;
  }
  void TearDown() override {
    // As the main window ends: the session closes before the pages go, and goes after them.
    if (session_) session_->Close();
    host_.reset();
    main_.reset();
    session_.reset();
    ClearPageClassesForTesting();
    TarnDevice.reset();
    tarn_.reset();
    peers_.Stop();
    Global::ClearState();
    Global::Authenticated = false;
    StrRes::SetCurLangForTesting("en");
    StrRes::LangDir.clear();
    platform::os::SetProgramFileForTesting("");
  }

  // Makes and starts the session, then the main window and the advanced page, with the PC at
  // `pc_ip`/`pc_mask`, gateway `pc_gate`; an empty `pc_ip` means no adapter at all. The
  // session reads these fields at each read of the adapters (counted in `adapter_reads`), so a
  // test changes the PC's network by changing them.
  TfrmAdv_Main& MakeHost() {
    TCameraSessionSettings settings = LoopbackSessionSettings(tarn_, settings_);
    settings.get_adapters = [this](TAdapterList& list) {
      ++adapter_reads;
      if (pc_ip.empty()) return;
      auto card = std::make_unique<TNET_CARD>();
      card->Description = "eth0";
      card->IPAddress = pc_ip;
      card->SubnetMask = pc_mask;
      card->Gateway = pc_gate;
      list.push_back(std::move(card));
    };
    session_ = std::make_unique<TCameraSession>(settings);
    session_->Start();
    RegisterHandTimerAdvPage();
    main_ = std::make_unique<TForm>(nullptr);
    main_->SetName("frmMain");
    main_->SetBounds(0, 0, 652, 493);
    caption_ = CreateControl<TTeLabel>(main_.get(), main_.get(), "lblCaption", 12, 8, 628, 30);
    content_ = CreateControl<TPanel>(main_.get(), main_.get(), "plContent", 0, 46, 652, 447);
    host_ = std::make_unique<PageHost>(main_.get(), content_, caption_, session_.get());
    main_->Show();
    adv_ = dynamic_cast<TfrmAdv_Main*>(host_->ShowPage("TfrmAdv_Main"));
    return *adv_;
  }

  TControl* Shown() const { return host_->GetVisiblePage(); }

  // The PC at 127.0.0.1/8 with gateway 127.0.0.254 (before MakeHost).
  void UseLoopbackPc() {
    pc_ip = "127.0.0.1";
    pc_mask = "255.0.0.0";
    pc_gate = "127.0.0.254";
  }
  // Registers a plain page named `name` for `class_name`, where a test needs a step to exist
  // without its work.
  static void RegisterStubPage(const std::string& class_name, const std::string& name) {
    RegisterPageClass(class_name, [name](TComponent* owner, TCameraSession*) -> TfrmPageBase* {
      auto* stub = Create<TfrmPageBase>(owner);
      stub->SetName(name);
      return stub;
    });
  }

  // Lists `camera` on the advanced page (made first when there is none, the PC on loopback)
  // and makes it the chosen camera with the login `user` / `password`; a "DH" camera also
  // becomes the series driver's device, as step 3 does.
  void ChooseCamera(const TDevInfo& camera, const std::string& user, const std::string& password) {
    if (!adv_) {
      UseLoopbackPc();
      MakeHost();
    }
    adv_->Passes().AddOrUpdateDevice(camera);
    Global::SelectedMac = camera.Mac;
    Global::SelectedIp = camera.IP;
    Global::CamUser = user;
    Global::CamPassword = password;
    if (camera.Kind == DevKind::kDh) tarn_->SetDevice(camera);
  }

  std::string pc_ip = "192.168.0.10";
  std::string pc_mask = "255.255.255.0";
  std::string pc_gate = "192.168.0.1";
  int adapter_reads = 0;
  TCameraSessionSettings settings_;  // the session's, before MakeHost
  platform::ui::QtMainThreadHook hook_;
  testutil::CameraPeers peers_;
  std::shared_ptr<TTarnSeries> tarn_;
  std::unique_ptr<TCameraSession> session_;
  std::unique_ptr<TForm> main_;
  TTeLabel* caption_ = nullptr;
  TPanel* content_ = nullptr;
  std::unique_ptr<PageHost> host_;
  TfrmAdv_Main* adv_ = nullptr;
};

}  // namespace easytest
