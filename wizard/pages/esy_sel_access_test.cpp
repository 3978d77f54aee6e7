// Tests of step 8, the completion step: the two URLs with and without a chosen camera, their
// Open buttons, the online-CD link per language, the FAQ site's base address and the FAQ page
// with its English fall-back, and where Back and Next lead.
#include "wizard/pages/esy_sel_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/str_res.h"
#include "platform/os/shell.h"
#include "testing/qt_input.h"
#include "wizard/pages/easy_test_util.h"

namespace {

using easytest::Camera;

class SelAccessStep : public easytest::EasyPages {
 protected:
  void SetUp() override {
    EasyPages::SetUp();
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      opened_.push_back(argv.back());
      return true;
    });
    MakeHost();
    RegisterPageClass("TfrmEsy_SelAccess",
                      [this](TComponent* owner, TCameraSession* session) -> TfrmPageBase* {
                        page_ = Create<TfrmEsy_SelAccess>(owner, session);
                        return page_;
                      });
    RegisterStubPage("TfrmEsy_PortForward", "stubPortForward");
    RegisterStubPage("TfrmEsy_DevList", "stubDevList");
  }
  void TearDown() override {
    platform::os::SetLauncherForTesting(nullptr);
    EasyPages::TearDown();
  }
  static TDevInfo DdnsCamera(int kind, const std::string& id, const std::string& server) {
    TDevInfo d = Camera(kind, "00:1A:2B:5E:00:08", "127.0.0.8");
    d.HttpPort = 8082;
    d.DdnsServer = server;
    d.DdnsId = id;
    d.OuterPort = 1;
    return d;
  }
  void Choose(const TDevInfo& camera) {
    adv_->Passes().AddOrUpdateDevice(camera);
    Global::SelectedMac = camera.Mac;
    Global::SelectedIp = camera.IP;
  }
  void ShowStep() { host_->ShowPage("TfrmEsy_SelAccess"); }

  std::vector<std::string> opened_;
  TfrmEsy_SelAccess* page_ = nullptr;
};

// The URLs of the chosen camera, empty without one; Open opens only a proper web address.
TEST_F(SelAccessStep, UrlsAndOpen) {
  struct Case {
    const char* what;
    bool chosen;
    const char* id;
    const char* lan;
    const char* outer;
  };
  const Case cases[] = {
      {"chosen", true, "cam8", "http://127.0.0.8:8082", "http://cam8.example.test:8082"},
      {"a blank in the ID", true, "cam 8", "http://127.0.0.8:8082",
       "http://cam 8.example.test:8082"},
      {"none chosen", false, "cam8", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Choose(DdnsCamera(DevKind::kMoi, c.id, "ddns.example.test:808"));
    if (!c.chosen) Global::SelectedMac = Global::SelectedIp = "";
    ShowStep();
    EXPECT_EQ(page_->edLanUrl->Text(), c.lan);
    EXPECT_EQ(page_->edOuterUrl->Text(), c.outer);
    opened_.clear();
    page_->spbOpenLanUrl->Click();
    page_->spbOutUrlOpen->Click();
    std::vector<std::string> expected;
    for (const std::string url : {c.lan, c.outer}) {
      if (!url.empty() && url.find(' ') == std::string::npos) expected.push_back(url);
    }
    EXPECT_EQ(opened_, expected);
    host_->ShowPage("TfrmAdv_Main");
  }
}

// Return in an address box opens that address and stays; it used to press "Set Other Camera"
// and leave for step 3.
TEST_F(SelAccessStep, ReturnInAnAddressOpensIt) {
  Choose(DdnsCamera(DevKind::kMoi, "cam8", "ddns.example.test:808"));
  ShowStep();
  for (TEdit* box : {page_->edLanUrl, page_->edOuterUrl}) {
    SCOPED_TRACE(box->Name());
    opened_.clear();
    box->SetFocus();
    testutil::SendKey(box->Widget(), Qt::Key_Return);
    EXPECT_EQ(opened_, std::vector<std::string>{box->Text()});
    EXPECT_EQ(Shown(), page_);
  }
}

// The online CD in the current language; nothing without an address.
TEST_F(SelAccessStep, OnlineCd) {
  ShowStep();
  struct Case {
    const char* lang;
    const char* address;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"en", "http://cd.example/help_cn.html?x_cn.y", {"http://cd.example/help_en.html?x_en.y"}},
      {"cn", "http://cd.example/help_cn.html", {"http://cd.example/help_cn.html"}},
      {"en", "http://cd.example/help_CN.html", {"http://cd.example/help_CN.html"}},
      {"en", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.address);
    StrRes::SetCurLangForTesting(c.lang);
    page_->OnlineCD = c.address;
    opened_.clear();
    ASSERT_TRUE(page_->lblHowMob->IsLink());  // reached by Tab, opened by Return
    testutil::SendKey(page_->lblHowMob->Widget(), Qt::Key_Return);
    EXPECT_EQ(opened_, c.opened);
  }
}

TEST(FaqBaseUrl, Table) {
  struct Case {
    const char* server;
    const char* prefix;
    const char* base;
  };
  const Case cases[] = {
      {"ddns.example.test", "cd", "http://cd.example.test"},
      {"ddns.example.test:808", "cd", "http://cd.example.test"},
      {"ddns.example.test", "", "http://www.example.test"},
      {"localhost", "cd", ""},
      {"localhost:808", "cd", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    TDevInfo device;
    device.DdnsServer = c.server;
    EXPECT_EQ(TfrmEsy_SelAccess::FaqBaseUrl(device, c.prefix), c.base);
  }
}

// The FAQ page in the current language when the site has it, else in English; the query's
// values are encoded; nothing without a camera or a DDNS domain.
TEST_F(SelAccessStep, OpenFaq) {
  ShowStep();
  std::vector<std::string> probed;
  bool answer = true;
  page_->Probe = [&](const std::string& url) {
    probed.push_back(url);
    return answer;
  };
  page_->OpenFaq(7);  // no camera chosen
  EXPECT_TRUE(probed.empty());
  EXPECT_TRUE(opened_.empty());

  Choose(DdnsCamera(DevKind::kBin, "cam8", "ddns.example.test:808"));
  struct Case {
    const char* lang;
    bool answer;
    const char* probe;
    const char* opened;
  };
  const Case cases[] = {
      {"cn", true, "http://cd.example.test/faq.asp?series=H&lan=cn&arc=7",
       "http://cd.example.test/faq.asp?series=H&lan=cn&arc=7"},
      {"cn", false, "http://cd.example.test/faq.asp?series=H&lan=cn&arc=7",
       "http://cd.example.test/faq.asp?series=H&lan=en&arc=7"},
      {"x&arc=1 y", true, "http://cd.example.test/faq.asp?series=H&lan=x%26arc%3D1%20y&arc=7",
       "http://cd.example.test/faq.asp?series=H&lan=x%26arc%3D1%20y&arc=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    StrRes::SetCurLangForTesting(c.lang);
    answer = c.answer;
    probed.clear();
    opened_.clear();
    page_->OpenFaq(7);
    EXPECT_EQ(probed, std::vector<std::string>{c.probe});
    EXPECT_EQ(opened_, std::vector<std::string>{c.opened});
  }
  // The distributor's article number.
  StrRes::SetCurLangForTesting("en");
  page_->VideoId = 42;
  opened_.clear();
  page_->lblClientClick();
  EXPECT_EQ(opened_,
            std::vector<std::string>{"http://cd.example.test/faq.asp?series=H&lan=en&arc=42"});

  // A DDNS server without a domain: no page.
  Choose(DdnsCamera(DevKind::kBin, "cam8", "localhost"));
  probed.clear();
  opened_.clear();
  page_->OpenFaq(7);
  EXPECT_TRUE(probed.empty());
  EXPECT_TRUE(opened_.empty());
}

// Back leads to step 7; "Set Other Camera" counts the camera and leads to the device list.
TEST_F(SelAccessStep, BackAndSetOtherCamera) {
  ShowStep();
  EXPECT_EQ(page_->Buttons.btnNext->Caption(), "Set Other Camera");
  Global::CameraNo = 2;
  page_->Buttons.btnNext->Click();
  EXPECT_EQ(Global::CameraNo, 3);
  EXPECT_EQ(Shown()->Name(), "stubDevList");
  ShowStep();
  page_->Buttons.btnPre->Click();
  EXPECT_EQ(Global::CameraNo, 3);
  EXPECT_EQ(Shown()->Name(), "stubPortForward");
}

}  // namespace
