// The yardstick of the idle benchmark: a bare Qt main window doing nothing.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.resize(980, 680);
  w.show();
  return app.exec();
}
