// quorvin: the camera setup wizard.
//
// The program body: the main window does the whole start-up when it is made; the body then
// makes step 1 (which the welcome page's start buttons show), shows the window unless another
// copy runs, and turns the event loop until the window closes. SIGTERM (the session ending) and
// SIGINT end it from anywhere, a message box or modal dialog included: they close the window as
// "Exit" does, so the language folder is removed on the way out; during start-up the window
// is not shown and the loop is not entered.
#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "foundation/forms/lang_apply.h"
#include "platform/net/net_settings.h"
#include "platform/os/thread_check.h"
#include "platform/ui/app_start.h"
#include "platform/ui/component.h"
#include "platform/ui/stop_request.h"
#include "wizard/pages/adv_main.h"
#include "wizard/pages/easy_pages.h"
#include "wizard/pages/inst_activex.h"
#include "wizard/pages/link_source.h"
#include "wizard/shell/global.h"
#include "wizard/shell/main_form.h"

int main(int argc, char** argv) {
  // Without a display the program says so in one line and ends with status 1.
  const std::unique_ptr<QApplication> app = platform::ui::StartApplication(argc, argv);
  platform::os::MarkMainThread();
  platform::net::LoadBroadcastFromEnvironment("QUORVIN_BROADCAST");

  RegisterAdvMainPage();
  RegisterEasyPages();

  // The stop signals are taken before anything is made: one that comes during start-up ends
  // the box that may be up then, and the program ends once start-up is through.
  platform::ui::InstallStopSignals();

  int result;
  {
    TfrmMain frmMain(nullptr);
    platform::ui::SetMainForm(&frmMain);  // dialogs centre on it and belong to it

    // Step 1 belongs to the program, not to the window; its texts are applied now, as the
    // window's language refresh reaches it only later.
    auto step1 = std::make_unique<TfrmLinkSource>(nullptr);
    StrRes::ApplyLanguage(step1.get());
    frmMain.Host().SetPage("TfrmLinkSource", step1.get());
    // Made with the program like the pages, though no step leads to it: it stays hidden.
    auto frmInstActiveX = std::make_unique<TfrmInstActiveX>(nullptr);

    platform::ui::SetStopWork([&frmMain] { frmMain.lblCloseClick(); });
    result = 0;
    if (!platform::ui::StopRequested()) {
      if (frmMain.ShowMainForm()) frmMain.Show();
      result = app->exec();
    }
    platform::ui::SetStopWork(nullptr);
    platform::ui::SetMainForm(nullptr);
    frmInstActiveX.reset();
    step1.reset();
  }
  Global::ClearState();
  return result;
}
