/*
 * Builds a modal search form and turns its fields into JSON. The four action buttons share one
 * handler, which stores the pressed button's label and accepts the dialog; ask then runs the
 * dialog and passes that label to answers.
 */
#include "editing/ui/FindDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnell {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Find and Replace"));
  setModal(true);
  // The fields are created without a parent; adding their layouts to this one hands them to the
  // dialog, which deletes them.
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  find = new QLineEdit;
  find->setAccessibleName(QStringLiteral("Find"));
  fields->addRow(QStringLiteral("Find"), find);
  replacement = new QLineEdit;
  replacement->setAccessibleName(QStringLiteral("Replace with"));
  fields->addRow(QStringLiteral("Replace with"), replacement);
  scope = new QComboBox;
  scope->addItems({QStringLiteral("Sheet"), QStringLiteral("Workbook")});
  scope->setAccessibleName(QStringLiteral("Search scope"));
  fields->addRow(QStringLiteral("Search scope"), scope);
  lookIn = new QComboBox;
  lookIn->addItems({QStringLiteral("Values"), QStringLiteral("Formulas and values")});
  lookIn->setAccessibleName(QStringLiteral("Look in"));
  fields->addRow(QStringLiteral("Look in"), lookIn);
  layout->addLayout(fields);
  matchCase = new QCheckBox(QStringLiteral("Match case"));
  wholeCell = new QCheckBox(QStringLiteral("Whole cell"));
  layout->addWidget(matchCase);
  layout->addWidget(wholeCell);

  auto* buttons = new QHBoxLayout;
  cancel = new QPushButton(QStringLiteral("Cancel"));
  replaceAll = new QPushButton(QStringLiteral("Replace All"));
  replace = new QPushButton(QStringLiteral("Replace"));
  previous = new QPushButton(QStringLiteral("Previous"));
  next = new QPushButton(QStringLiteral("Next"));
  // Return presses Next unless another button has taken the focus.
  next->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  for (QPushButton* button : {replaceAll, replace, previous, next}) {
    buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, button] {
      // The visible label doubles as the "button" answer, so rewording a button also changes what
      // the caller receives.
      pressed_ = button->text().toStdString();
      accept();
    });
  }
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(buttons);
}

// Works without showing the dialog. The combo boxes answer with their visible text, so their item
// labels are part of the data too.
nlohmann::json FindDialog::answers(const std::string& button) const {
  return {{"Find", find->text().toStdString()},
          {"Replace with", replacement->text().toStdString()},
          {"Search scope", scope->currentText().toStdString()},
          {"Look in", lookIn->currentText().toStdString()},
          {"Match case", matchCase->isChecked()},
          {"Whole cell", wholeCell->isChecked()},
          {"button", button}};
}

std::optional<nlohmann::json> FindDialog::ask() {
  // Clears the button of an earlier run, so an acceptance without one of the four buttons returns
  // nothing.
  pressed_.clear();
  if (exec() != QDialog::Accepted || pressed_.empty()) return std::nullopt;
  return answers(pressed_);
}

}  // namespace tarnell
