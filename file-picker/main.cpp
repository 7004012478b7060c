// TarnellFilePicker: shows the file dialog on the application's behalf. It reads requests on
// standard input and answers on standard output; it takes no arguments and keeps no settings.
#include <QApplication>

#include <csignal>

#include "PickerHelper.h"

int main(int argc, char** argv) {
  // A write to an application that has gone away fails instead of ending the helper.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("Tarnell File Picker"));
  tarnell::PickerHelper helper;
  helper.startReading();
  return QApplication::exec();
}
