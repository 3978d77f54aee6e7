// Shows one form on the X display that DISPLAY names, prints its window's id and runs until it
// is ended: for the tests of how forms come on screen under a window manager.
#include <QApplication>
#include <cstdio>

#include "platform/ui/component.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  TForm form(nullptr);
  form.SetCaption("Shown form");
  form.SetBounds(10, 10, 200, 120);
  form.Show();
  std::printf("%llu\n", static_cast<unsigned long long>(form.Widget()->winId()));
  std::fflush(stdout);
  return QApplication::exec();
}
