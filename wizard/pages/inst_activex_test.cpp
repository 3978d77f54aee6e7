// The control-install page against a temporary program folder (Config.ini and ActiveX/), a
// temporary system folder, a recording launcher whose "installer" puts the control there or
// not, and adapters fed as data: each way the control check ends, the network check, the
// timer's run with its buttons and its move to step 1, and screenshots.
#include "wizard/pages/inst_activex.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str_res.h"
#include "platform/os/code_page.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/screenshot.h"
#include "wizard/pages/link_source.h"

namespace {

// Test data is read relative to ZV_SOURCE_DIR, and relative to the working directory when the
// variable is unset.
std::string SourceDir() {
  const char* dir = std::getenv("ZV_SOURCE_DIR");
  return dir ? dir : ".";
}

// Parent folders are created first, so paths such as ActiveX/Setup.sh can be written into an empty
// temporary folder. Binary mode keeps the \r\n line ends of the ini text exactly as given.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// These are the same texts that CheckActiveX and CheckInternet pass to SetStatus as their English
// wording.
const char* const kCdError = "CD error please contact with the businessman!";
const char* const kInstalled = "The ActiveX installed!";
const char* const kInstalledNow = "The ActiveX installed successfully!";
const char* const kInstallFailed = "ActiveX installation failed!";
const char* const kLinked = "Network connection is regular";
const char* const kLinkError =
    "Network connection, check your computer's network connection state!";

// Each test gets its own temporary program and system folders, a launcher that records its
// arguments and can drop the control file, and a host form, so page changes can be observed.
class InstActiveX : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program file is placed inside program_, so the page's program folder is the temporary
    // one where Config.ini and ActiveX/ are written.
    platform::os::SetProgramFileForTesting(program_.Join("quorvin"));
    StrRes::LangDir = SourceDir() + "/wizard/pages/inst_activex_testdata/";
    StrRes::SetLanguage("en");
    // Replaces process start. It records the argument vector, writes the control file when
    // installer_creates_ is set, and returns installer_starts_ as StartProgram's result.
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      launched_.push_back(argv);
      if (installer_creates_) WriteFile(system_.Join("libzelvio.so"), "control");
      return installer_starts_;
    });
    // PageHost gets the form, content panel and caption label so that ShowPage has a place to put
    // TfrmLinkSource. RegisterLinkSourcePage makes that class creatable.
    main_form_.SetBounds(0, 0, 652, 493);
    content_ = CreateControl<TPanel>(&main_form_, &main_form_, "plContent", 0, 46, 652, 447);
    caption_ = CreateControl<TLabel>(&main_form_, &main_form_, "lblCaption", 0, 0, 652, 40);
    host_ = std::make_unique<PageHost>(&main_form_, content_, caption_);
    RegisterLinkSourcePage();
  }
  void TearDown() override {
    // The page is destroyed before its host, and the global hooks are reset, so the next test sees
    // the normal launcher, language and program file.
    page_.reset();
    host_.reset();
    ClearPageClassesForTesting();
    platform::os::SetLauncherForTesting(nullptr);
    StrRes::SetCurLangForTesting("en");
    StrRes::LangDir.clear();
    platform::os::SetProgramFileForTesting("");
  }

  // The CD as shipped: Config.ini naming the installer and the control, the installer present.
  void ShipCd() {
    // CRLF line ends, written as bytes, match the shape of the shipped ini.
    WriteFile(program_.Join("Config.ini"),
              "[ActiveX]\r\nInstall=Setup.sh\r\nOcxFile=libzelvio.so\r\n");
    WriteFile(program_.Join("ActiveX/Setup.sh"), "#!/bin/sh\n");
  }
  void InstallControl() { WriteFile(system_.Join("libzelvio.so"), "control"); }

  // Each call replaces page_ and destroys any earlier page. The adapter lambda reads adapter_ips_
  // when a check runs, so changing the vector afterwards changes what CheckInternet sees.
  TfrmInstActiveX& MakePage() {
    TInstActiveXSettings settings;
    settings.system_folder = system_.path();
    settings.get_adapters = [this](TAdapterList& list) {
      for (const std::string& ip : adapter_ips_) {
        auto card = std::make_unique<TNET_CARD>();
        card->Description = "eth0";
        card->IPAddress = ip;
        list.push_back(std::move(card));
      }
    };
    page_ = std::make_unique<TfrmInstActiveX>(nullptr, settings);
    return *page_;
  }

  platform::os::TestTempDir program_;
  platform::os::TestTempDir system_;
  std::vector<std::vector<std::string>> launched_;
  bool installer_starts_ = true;
  bool installer_creates_ = true;
  // One addressed adapter by default, so tests aimed at the control check are not failed by the
  // network check.
  std::vector<std::string> adapter_ips_ = {"10.1.1.5"};
  TForm main_form_{nullptr};
  TPanel* content_;
  TLabel* caption_;
  std::unique_ptr<PageHost> host_;
  std::unique_ptr<TfrmInstActiveX> page_;
};

// FormShow and FormHide only toggle the timer; neither runs a check.
TEST_F(InstActiveX, MadeWithItsControlsHiddenAndTheTimerOff) {
  TfrmInstActiveX& page = MakePage();
  EXPECT_EQ(page.Caption(), "Install ActiveX");
  EXPECT_EQ(page.Label1->Caption(), "Checking ActiveX...");
  EXPECT_FALSE(page.Buttons.btnNext->Visible());
  EXPECT_FALSE(page.Buttons.btnJNext->Visible());
  EXPECT_FALSE(page.btnRepair->Visible());
  EXPECT_FALSE(page.Timer1->Enabled());
  EXPECT_EQ(page.Timer1->Interval(), 2000);
  page.FormShow();
  EXPECT_TRUE(page.Timer1->Enabled());
  page.FormHide();
  EXPECT_FALSE(page.Timer1->Enabled());
}

// Each way the control check ends, from what the CD holds and what its installer does.
TEST_F(InstActiveX, ControlCheckOutcomes) {
  struct Case {
    const char* what;
    std::string config;              // Config.ini's text; empty: no file
    std::vector<std::string> files;  // below the program folder
    bool control_present;
    bool installer_starts;
    bool installer_creates;
    bool result;
    const char* status;
    size_t launches;
  };
  const std::string shipped = "[ActiveX]\r\nInstall=Setup.sh\r\nOcxFile=libzelvio.so\r\n";
  const std::vector<std::string> installer = {"ActiveX/Setup.sh"};
  // In the ".." case, Setup.sh lies directly in the program folder. Looking up
  // "ActiveX/../Setup.sh" name by name finds nothing, so the result is a CD error with no launch.
  const Case cases[] = {
      {"no Config.ini", "", installer, true, true, true, false, kCdError, 0},
      {"no installer named", "[ActiveX]\r\nOcxFile=libzelvio.so\r\n", installer, true, true, true,
       false, kCdError, 0},
      {"no control named", "[ActiveX]\r\nInstall=Setup.sh\r\n", installer, true, true, true, false,
       kCdError, 0},
      {"installer not on the CD", shipped, {}, true, true, true, false, kCdError, 0},
      {"an installer outside the ActiveX folder is refused",
       "[ActiveX]\r\nInstall=../Setup.sh\r\nOcxFile=libzelvio.so\r\n",
       {"Setup.sh"},
       false,
       true,
       true,
       false,
       kCdError,
       0},
      {"control present: the installer is not started", shipped, installer, true, true, true, true,
       kInstalled, 0},
      {"names matched without regard to case",
       "[activex]\r\ninstall=SETUP.SH\r\nocxfile=libzelvio.so\r\n",
       {"ACTIVEX/setup.sh"},
       true,
       true,
       true,
       true,
       kInstalled,
       0},
      {"the installer puts the control in place", shipped, installer, false, true, true, true,
       kInstalledNow, 1},
      {"the installer starts but has not finished", shipped, installer, false, true, false, false,
       kInstallFailed, 1},
      {"the installer does not start", shipped, installer, false, false, true, false,
       kInstallFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are emptied and recreated, so each case sees only its own files.
    std::filesystem::remove_all(program_.path());
    std::filesystem::remove_all(system_.path());
    std::filesystem::create_directories(program_.path());
    std::filesystem::create_directories(system_.path());
    // Only the case-insensitive case writes CONFIG.ini, so that case also proves the file,
    // section, keys and installer path are all found regardless of case.
    std::string config_name =
        std::string(c.what) == "names matched without regard to case" ? "CONFIG.ini" : "Config.ini";
    if (!c.config.empty()) WriteFile(program_.Join(config_name), c.config);
    for (const std::string& f : c.files) WriteFile(program_.Join(f), "#!/bin/sh\n");
    if (c.control_present) InstallControl();
    installer_starts_ = c.installer_starts;
    installer_creates_ = c.installer_creates;
    launched_.clear();
    TfrmInstActiveX& page = MakePage();
    EXPECT_EQ(page.CheckActiveX(), c.result);
    EXPECT_EQ(page.Label1->Caption(), c.status);
    // ASSERT ends the loop at the first wrong launch count, before launched_[0] is indexed.
    ASSERT_EQ(launched_.size(), c.launches);
    if (c.launches > 0) {
      // The installer itself, as one argument: no shell reads the name.
      EXPECT_EQ(launched_[0], std::vector<std::string>{program_.Join("ActiveX/Setup.sh")});
    }
  }
}

TEST_F(InstActiveX, NetworkCheckNeedsAnAdapterWithAnAddress) {
  struct Case {
    const char* what;
    std::vector<std::string> ips;
    bool connected;
  };
  const Case cases[] = {
      {"an adapter with an address", {"192.168.1.4"}, true},
      {"no adapter", {}, false},
      {"only adapters without an address", {"", "0.0.0.0"}, false},
      {"one of several", {"", "10.0.0.2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before MakePage, although the lambda reads it only when CheckInternet runs.
    adapter_ips_ = c.ips;
    TfrmInstActiveX& page = MakePage();
    EXPECT_EQ(page.CheckInternet(), c.connected);
    EXPECT_EQ(page.Label1->Caption(), c.connected ? kLinked : kLinkError);
  }
}

// Both checks pass: the page goes on to step 1 by itself.
TEST_F(InstActiveX, BothChecksPassingLeadToStepOne) {
  ShipCd();
  InstallControl();
  TfrmInstActiveX& page = MakePage();
  page.FormShow();
  // The tick is driven by hand instead of waiting the two-second interval.
  page.Timer1Timer();
  EXPECT_FALSE(page.Timer1->Enabled());
  // The network status overwrites the control status, because CheckInternet writes last.
  EXPECT_EQ(page.Label1->Caption(), kLinked);
  EXPECT_TRUE(page.Buttons.btnNext->Visible());
  EXPECT_TRUE(page.Buttons.btnJNext->Visible());
  EXPECT_FALSE(page.btnRepair->Visible());
  // Next created the link-source page through the class registered in SetUp.
  ASSERT_NE(host_->Page("TfrmLinkSource"), nullptr);
  EXPECT_TRUE(host_->Page("TfrmLinkSource")->Visible());
  // The control was already present, so no installer was started.
  EXPECT_TRUE(launched_.empty());
}

// A failed check stays on the page and offers Redetect and Next.
TEST_F(InstActiveX, AFailedCheckOffersRedetectAndNext) {
  struct Case {
    const char* what;
    bool ship_cd;
    std::vector<std::string> ips;
    const char* status;
  };
  const Case cases[] = {
      {"no Config.ini", false, {"10.1.1.5"}, kCdError},
      {"control present but no network", true, {}, kLinkError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ship_cd) {
      ShipCd();
      InstallControl();
    }
    adapter_ips_ = c.ips;
    TfrmInstActiveX& page = MakePage();
    page.FormShow();
    page.Timer1Timer();
    EXPECT_EQ(page.Label1->Caption(), c.status);
    EXPECT_TRUE(page.btnRepair->Visible());
    EXPECT_TRUE(page.Buttons.btnNext->Visible());
    EXPECT_TRUE(page.Buttons.btnJNext->Visible());
    EXPECT_FALSE(page.Timer1->Enabled());
    // No automatic Next ran, so the link-source page was never created.
    EXPECT_EQ(host_->Page("TfrmLinkSource"), nullptr);  // no automatic Next
    // The page is dropped before the next case builds its own.
    page_.reset();
  }
}

// An installer that outlives its start: the first check fails; Redetect while it still runs
// starts it again, Redetect after it has finished finds the control.
TEST_F(InstActiveX, RedetectAfterASlowInstaller) {
  ShipCd();
  // Every launch succeeds but writes nothing, so each check launches the installer and then fails.
  installer_creates_ = false;
  TfrmInstActiveX& page = MakePage();
  page.FormShow();
  page.Timer1Timer();
  EXPECT_EQ(page.Label1->Caption(), kInstallFailed);
  EXPECT_EQ(launched_.size(), 1u);

  // Click runs btnRepairClick, which hides Redetect and enables the timer. The tick that follows
  // is again driven by hand.
  page.btnRepair->Click();
  EXPECT_FALSE(page.btnRepair->Visible());
  EXPECT_TRUE(page.Timer1->Enabled());
  page.Timer1Timer();
  EXPECT_EQ(page.Label1->Caption(), kInstallFailed);
  EXPECT_EQ(launched_.size(), 2u);

  InstallControl();  // the installer has finished
  // This Click only enables the timer. The check is then called directly, and the file already
  // present stops a third launch, leaving the count at 2.
  page.btnRepair->Click();
  EXPECT_TRUE(page.CheckActiveX());
  EXPECT_EQ(page.Label1->Caption(), kInstalled);
  EXPECT_EQ(launched_.size(), 2u);
}

TEST_F(InstActiveX, BackAndNextButtons) {
  bool welcome_shown = false;
  // Registering TfrmSel_Mode lets the test see that Back creates that page. The factory records
  // the call and returns a bare page.
  RegisterPageClass("TfrmSel_Mode", [&welcome_shown](TComponent* owner, TCameraSession*) {
    welcome_shown = true;
    return Create<TfrmPageBase>(owner);
  });
  TfrmInstActiveX& page = MakePage();
  // Clicked while still hidden, since the page was never checked. The click handlers run anyway.
  page.Buttons.btnJNext->Click();
  EXPECT_NE(host_->Page("TfrmLinkSource"), nullptr);
  page.Buttons.BtnJPre->Click();
  EXPECT_TRUE(welcome_shown);
}

// After a check, in English and in simplified Chinese, for a person to look at.
TEST_F(InstActiveX, ScreenshotsAfterACheck) {
  ShipCd();
  InstallControl();
  // With no adapters, each screenshot shows the network error with Redetect and the Next buttons
  // visible.
  adapter_ips_.clear();
  for (const char* code : {"en", "cn"}) {
    SCOPED_TRACE(code);
    StrRes::SetLanguage(code);
    // Confirms the language switch took effect before a page is built that applies it in
    // FormCreate.
    ASSERT_EQ(StrRes::CurLang, code);
    TfrmInstActiveX& page = MakePage();
    // Called without FormShow. The check runs whatever the timer state is.
    page.Timer1Timer();
    if (std::string(code) == "cn") {
      // The expected texts are converted from UTF-8 with Utf8ToCodePage, so they are compared in
      // that code page's bytes rather than in UTF-8.
      EXPECT_EQ(page.btnRepair->Caption(), platform::os::Utf8ToCodePage("重新检测(&R)", 936));
      EXPECT_EQ(page.Label1->Caption(),
                platform::os::Utf8ToCodePage("网络连接异常，请检查电脑的网络连接状态！", 936));
    }
    // The process id in the file name keeps parallel runs from overwriting each other's image.
    const std::string png = std::filesystem::temp_directory_path().string() + "/inst_activex_" +
                            code + "_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(platform::ui::SaveScreenshot(page, png));
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    // Width is compared to show that the whole page, not a part of it, was captured.
    EXPECT_EQ(image.width(), page.Width());
    std::filesystem::remove(png);
    // When ZV_BINARY_DIR is set, a copy is kept under the build tree for a person to inspect.
    if (const char* bin = std::getenv("ZV_BINARY_DIR")) {
      image.save(
          QString::fromStdString(std::string(bin) + "/wizard/pages/inst_activex_" + code + ".png"));
    }
  }
}

}  // namespace
