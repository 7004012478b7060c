#pragma once
// The recovery panels' modal alert: a message, an informative text, an optional view below
// them (a list of copies or versions, the retention fields) and buttons in the given order.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;

namespace tarnell {

class RecoveryAlert : public QDialog {
 public:
  RecoveryAlert(QWidget* parent, const QString& message, const QString& informative, const QStringList& buttons,
                QWidget* accessory = nullptr);
  // Shows the alert modally; the title of the button pressed (empty when it was closed).
  QString ask();
  QString pressed() const { return pressed_; }

 private:
  QString pressed_;
};

}  // namespace tarnell
