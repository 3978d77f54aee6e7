// Steps 1 to 4 of the easy mode, the help board and the restart countdown, in English and in
// simplified Chinese, rendered for a person to look at (written beside the test binary).
#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/lang_apply.h"
#include "platform/os/code_page.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screenshot.h"
#include "testing/http_server.h"
#include "wizard/pages/countdown.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/link_source.h"
#include "wizard/pages/q_info.h"

namespace {

using easytest::Camera;
using testutil::PumpQtUntil;

class EasyScreens : public easytest::EasyPages {
 protected:
  void Save(TControl& control, const std::string& name) {
    const std::string file = "easy_" + name + "_" + StrRes::CurLang + ".png";
    const std::string tmp = std::filesystem::temp_directory_path().string() + "/" +
                            std::to_string(getpid()) + "_" + file;
    ASSERT_TRUE(platform::ui::SaveScreenshot(control, tmp)) << name;
    QImage image(QString::fromStdString(tmp));
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_EQ(image.width(), control.Width()) << name;
    std::filesystem::remove(tmp);
    if (const char* bin = std::getenv("ZV_BINARY_DIR")) {
      image.save(QString::fromStdString(std::string(bin) + "/wizard/pages/" + file));
    }
  }
};

TEST_F(EasyScreens, StepsBoardAndCountdown) {
  fakes::HttpServer web;
  ASSERT_NE(web.Start(0), 0);
  for (const char* code : {"en", "cn"}) {
    SCOPED_TRACE(code);
    StrRes::SetLanguage(code);
    ASSERT_EQ(StrRes::CurLang, code);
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
      EXPECT_EQ(step1->Caption(), platform::os::Utf8ToCodePage("第一步：连接电源", 936));
    }
    Save(*step1, "step1");
    Save(*host_->ShowPage("TfrmEsy_Line"), "step2");

    TDevInfo a = Camera(9, "00:1A:2B:5E:00:01", "127.0.0.1");
    a.HttpPort = web.port();
    TDevInfo b = Camera(2, "00A1B2C3D4E5F", "192.168.1.21");
    TDevInfo c = Camera(5, "001A2B3C4D5E", "192.168.1.3");
    for (const TDevInfo& d : {a, b, c}) adv_->Passes().AddOrUpdateDevice(d);
    auto* step3 = dynamic_cast<TfrmEsy_DevList*>(host_->ShowPage("TfrmEsy_DevList"));
    step3->Timer1->SetEnabled(false);
    ASSERT_EQ(step3->ListView1->ItemCount(), 3);
    Save(*step3, "step3");

    {
      platform::ui::ScriptedDialogs dialogs;
      dialogs.AnswerModal([&](TForm& form) {
        Save(form, "board");
        return mrOk;
      });
      step3->Label2Click();
      EXPECT_EQ(dialogs.modal_forms.size(), 1u);
    }

    step3->ListView1->SetItemIndex(step3->FindRowByMac(a.Mac));
    step3->Next();
    auto* step4 = dynamic_cast<TfrmEsy_SetIP*>(FindPage("TfrmEsy_SetIP"));
    ASSERT_NE(step4, nullptr);
    step4->Timer2->SetEnabled(false);
    step4->StartSetIP();
    ASSERT_TRUE(PumpQtUntil([&] { return step4->lblOK->Visible(); }));
    Save(*step4, "step4");

    {
      platform::ui::ScriptedDialogs dialogs;
      dialogs.AnswerModal([&](TForm& form) {
        auto& countdown = dynamic_cast<TfrmCountdown&>(form);
        countdown.Timer1Timer();
        Save(form, "countdown");
        return mrCancel;
      });
      RunCountdown(60, a.Mac, a.IP, "");
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
