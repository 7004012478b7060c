/*
 * Builds a modal choice dialog whose answer is the title of the button pressed. The constructor
 * stacks the message, detail, optional accessory and button row; each button stores its title
 * before closing the dialog, and ask() returns what was stored.
 */
#include "commands/ui/ChoiceAlert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnell {

ChoiceAlert::ChoiceAlert(QWidget* parent, const QString& message, const QString& informative,
                             const QStringList& buttons, QWidget* accessory)
    : QDialog(parent) {
  setWindowTitle(message);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(message, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* detail = new QLabel(informative, this);
  detail->setWordWrap(true);
  detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(detail);
  if (accessory) {
    // The dialog becomes the accessory's parent and destroys it along with itself, so the caller
    // must read any values from it before the alert goes.
    accessory->setParent(this);
    layout->addWidget(accessory);
  }
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const QString& text : buttons) {
    auto* button = new QPushButton(text, this);
    // Inside a dialog, push buttons are auto-default, so Enter would follow the focused button
    // instead of staying with the first.
    button->setAutoDefault(false);
    if (text == buttons.front()) button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, text] {
      pressed_ = text;
      accept();
    });
    row->addWidget(button);
  }
  layout->addLayout(row);
}

QString ChoiceAlert::ask() {
  // Clears the answer of an earlier showing; otherwise closing the dialog without a button would
  // return the old title.
  pressed_.clear();
  exec();
  return pressed_;
}

}  // namespace tarnell
