// quorvin: the camera setup wizard.
//
// The program body: the main window does the whole start-up when it is made; the body then
// makes step 1 (which the welcome page's start buttons show), shows the window unless another
// copy runs, and turns the event loop until the window closes. SIGTERM (the session ending) and
// SIGINT close the window as "Exit" does, so the language folder is removed on the way out.
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "foundation/lang_apply.h"
#include "platform/net/net_settings.h"
#include "platform/os/thread_check.h"
#include "platform/ui/component.h"
#include "wizard/pages/adv_main.h"
#include "wizard/pages/esy_chk_ddns.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/esy_port_forward.h"
#include "wizard/pages/esy_sel_access.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/esy_set_wifi.h"
#include "wizard/pages/inst_activex.h"
#include "wizard/pages/link_source.h"
#include "wizard/shell/global.h"
#include "wizard/shell/main_form.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::os::MarkMainThread();
  platform::net::LoadBroadcastFromEnvironment("QUORVIN_BROADCAST");

  RegisterAdvMainPage();
  RegisterLinkSourcePage();
  RegisterEsyLinePage();
  RegisterEsyDevListPage();
  RegisterEsySetIpPage();
  RegisterEsySetWifiPage();
  RegisterEsyChkDdnsPage();
  RegisterEsyPortForwardPage();
  RegisterEsySelAccessPage();

  // The stop signals are taken before anything is made: one that comes early waits in the pipe
  // until the window can close.
  // Not inherited by the programs the wizard opens; a burst of signals never blocks the handler.
  const bool stop_pipe = pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
  if (stop_pipe) {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }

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

    std::unique_ptr<QSocketNotifier> stop;
    if (stop_pipe) {
      stop = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
      QObject::connect(stop.get(), &QSocketNotifier::activated, [&frmMain] {
        char byte;
        [[maybe_unused]] ssize_t n = read(g_signal_pipe[0], &byte, 1);
        frmMain.lblCloseClick();
      });
    }

    if (frmMain.ShowMainForm()) frmMain.Show();
    result = app.exec();
    stop.reset();
    platform::ui::SetMainForm(nullptr);
    frmInstActiveX.reset();
    step1.reset();
  }
  Global::ClearState();
  return result;
}
