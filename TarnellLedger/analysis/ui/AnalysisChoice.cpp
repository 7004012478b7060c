/*
 * Shows an application-modal message box with the caller's button titles, blocks until it closes
 * and returns the pressed button's text, so callers compare titles rather than button codes.
 */
#include "analysis/ui/AnalysisChoice.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace tarnell {

QString askAnalysisChoice(QWidget* parent, const QString& message, const QString& informative,
                          const QStringList& buttons) {
  QMessageBox box(parent);
  box.setObjectName(QString::fromUtf8(kAnalysisChoiceName));
  box.setWindowModality(Qt::ApplicationModal);
  box.setText(message);
  box.setInformativeText(informative);
  for (int index = 0; index < buttons.size(); ++index) {
    // The title alone decides the role: "Cancel" and "Close" reject and answer Escape. With
    // {"Close"} as the whole list, one button is both default and escape.
    const bool closing = buttons[index] == QStringLiteral("Cancel") || buttons[index] == QStringLiteral("Close");
    QPushButton* button = box.addButton(buttons[index], closing ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (index == 0) box.setDefaultButton(button);
    if (closing) box.setEscapeButton(button);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (parent) {
    parent->activateWindow();
    parent->raise();
  }
  return clicked ? clicked->text() : QString();
}

}  // namespace tarnell
