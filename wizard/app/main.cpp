// quorvin: the camera setup wizard.
//
// Until the program body and the welcome page exist, the main window makes the advanced page
// (which runs discovery for every page) and opens on the first easy step, so that the easy
// road can be walked on a LAN, or against the camera simulator on one machine
// (QUORVIN_BROADCAST=127.0.0.1).
#include <QApplication>
#include <QCoreApplication>

#include "foundation/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/net/net_settings.h"
#include "platform/os/paths.h"
#include "platform/ui/component.h"
#include "platform/ui/controls.h"
#include "wizard/pages/adv_main.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/link_source.h"
#include "wizard/shell/global.h"
#include "wizard/shell/page_base.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::net::LoadBroadcastFromEnvironment("QUORVIN_BROADCAST");

  // Language files beside the program until the language store writes them elsewhere; a
  // missing file leaves the English texts the forms are made with.
  if (StrRes::LangDir.empty()) StrRes::LangDir = platform::os::ProgramFolder() + "/";
  StrRes::SetLanguage(Global::DefaultLanguage());
  Global::CameraNo = 1;
  Global::Authenticated = false;

  TForm frmMain(nullptr);
  frmMain.SetName("frmMain");
  frmMain.SetCaption("Quorvin");
  Global::SetWindowClass(&frmMain, Global::kMainWindowClass);
  frmMain.SetBounds(0, 0, 652, 493);
  frmMain.SetPosition(poScreenCenter);
  platform::ui::SetMainForm(&frmMain);  // dialogs centre on it and belong to it
  auto* lblCaption = CreateControl<TTeLabel>(&frmMain, &frmMain, "lblCaption", 12, 8, 628, 30);
  lblCaption->Font().SetSize(14);
  lblCaption->Font().SetBold(true);
  auto* plContent = CreateControl<TPanel>(&frmMain, &frmMain, "plContent", 0, 46, 652, 447);
  StrRes::ApplyLanguage(&frmMain);
  const std::string title = StrRes::ReadLangString("Form_frmMain", "Caption");
  if (!title.empty()) frmMain.SetCaption(title);

  PageHost host(&frmMain, plContent, lblCaption);
  RegisterAdvMainPage();
  RegisterLinkSourcePage();
  RegisterEsyLinePage();
  RegisterEsyDevListPage();
  RegisterEsySetIpPage();
  host.ShowPage("TfrmAdv_Main");
  host.ShowPage("TfrmLinkSource");
  // Closing the window ends the pages' waits and stops discovery before anything goes.
  frmMain.OnClose = [&host] {
    for (const std::string& name : KnownPageClasses()) {
      if (TfrmPageBase* page = host.Page(name)) page->Close();
    }
    QCoreApplication::quit();
  };
  frmMain.Show();
  const int result = app.exec();
  platform::ui::SetMainForm(nullptr);
  Global::ClearState();
  return result;
}
