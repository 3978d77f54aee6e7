// maltessa: the CD menu.
#include <QApplication>
#include <QCoreApplication>

#include "cdindex/main_form.h"
#include "platform/os/thread_check.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::os::MarkMainThread();
  int result;
  {
    TfrmMain frmMain(nullptr);
    // Closing the window ends the program.
    frmMain.OnClose = [] { QCoreApplication::quit(); };
    frmMain.Show();
    result = app.exec();
  }
  Main::AppDir.clear();
  return result;
}
