// maltessa: the CD menu.
#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "cdindex/main_form.h"
#include "platform/os/thread_check.h"
#include "platform/ui/app_start.h"

int main(int argc, char** argv) {
  // Without a display the program says so in one line and ends with status 1.
  const std::unique_ptr<QApplication> app = platform::ui::StartApplication(argc, argv);
  platform::os::MarkMainThread();
  int result;
  {
    TfrmMain frmMain(nullptr);
    // Closing the window ends the program.
    frmMain.OnClose = [] { QCoreApplication::quit(); };
    frmMain.Show();
    result = app->exec();
  }
  Main::AppDir.clear();
  return result;
}
