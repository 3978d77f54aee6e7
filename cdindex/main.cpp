// maltessa: the CD menu.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Maltessa");
  window.resize(640, 480);
  window.show();
  return app.exec();
}
