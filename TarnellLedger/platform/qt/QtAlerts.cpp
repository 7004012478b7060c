/*
 * Installs a presenter that shows each message in a warning box over the active window and returns
 * only once the user closes it.
 */
#include "platform/qt/QtAlerts.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/Alerts.h"

namespace tarnell {

void installQtAlertPresenter() {
  setAlertPresenter([](const std::string& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnell Ledger"), QString::fromStdString(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  });
}

}  // namespace tarnell
