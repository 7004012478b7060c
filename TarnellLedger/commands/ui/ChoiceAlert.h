#pragma once
// A modal alert that asks for a choice: a message, an informative text, an optional view below
// them (a list to choose from, a few fields) and buttons in the given order, the first the default.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;

namespace tarnell {

class ChoiceAlert : public QDialog {
 public:
  ChoiceAlert(QWidget* parent, const QString& message, const QString& informative, const QStringList& buttons,
                QWidget* accessory = nullptr);
  // Shows the alert modally; the title of the button pressed (empty when it was closed).
  QString ask();
  QString pressed() const { return pressed_; }

 private:
  QString pressed_;
};

}  // namespace tarnell
