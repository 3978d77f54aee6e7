// quorvin: the camera setup wizard.
#include <QApplication>
#include <QMainWindow>

#include "platform/net/net_settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::net::LoadBroadcastFromEnvironment("QUORVIN_BROADCAST");
  QMainWindow window;
  window.setWindowTitle("Quorvin");
  window.resize(640, 480);
  window.show();
  return app.exec();
}
