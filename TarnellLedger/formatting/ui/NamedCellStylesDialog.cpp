/*
 * Shows a modal dialog for applying a saved style or saving the current one under a name, and
 * reports which button was pressed along with the fields. The two action buttons record their name
 * in pressed_ and accept the dialog; run() turns that name into the answers, while cancelling
 * yields nothing. The dialog applies and saves nothing itself.
 */
#include "formatting/ui/NamedCellStylesDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnell {

NamedCellStylesDialog::NamedCellStylesDialog(const std::vector<std::string>& savedNames)
    : dialog_(std::make_unique<QDialog>()), hasSaved_(!savedNames.empty()) {
  dialog_->setWindowTitle(QStringLiteral("Reusable Cell Styles"));
  // Installed on the dialog, this layout makes the widgets added to it children of the dialog,
  // which deletes them with itself.
  auto* layout = new QVBoxLayout(dialog_.get());
  auto* message = new QLabel(QStringLiteral("Reusable Cell Styles"));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  layout->addWidget(new QLabel(
      QStringLiteral("Apply a saved style to the selected cells, or save the active cell\u2019s appearance under a name.")));
  saved = new QComboBox;
  saved->setAccessibleName(QStringLiteral("Saved cell style"));
  if (savedNames.empty()) {
    // This entry is only a notice; hasSaved_ is false in this case and keeps its text out of the
    // answers.
    saved->addItem(QStringLiteral("No saved styles"));
  } else {
    for (const std::string& entry : savedNames) saved->addItem(QString::fromStdString(entry));
  }
  layout->addWidget(saved);
  name = new QLineEdit;
  name->setPlaceholderText(QStringLiteral("Name for current style"));
  name->setAccessibleName(QStringLiteral("New style name"));
  layout->addWidget(name);
  auto* buttons = new QHBoxLayout;
  applyStyle = new QPushButton(QStringLiteral("Apply Style"));
  cancel = new QPushButton(QStringLiteral("Cancel"));
  saveCurrent = new QPushButton(QStringLiteral("Save Current"));
  // Pressing Enter in the name field therefore triggers Apply Style, not Save Current.
  applyStyle->setDefault(true);
  buttons->addWidget(saveCurrent);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(applyStyle);
  layout->addLayout(buttons);
  const auto press = [this](const char* button) {
    // The name is stored before accept() ends the dialog, because run() reads it as soon as exec()
    // returns.
    pressed_ = button;
    dialog_->accept();
  };
  QObject::connect(applyStyle, &QPushButton::clicked, dialog_.get(), [press] { press("Apply Style"); });
  QObject::connect(saveCurrent, &QPushButton::clicked, dialog_.get(), [press] { press("Save Current"); });
  QObject::connect(cancel, &QPushButton::clicked, dialog_.get(), &QDialog::reject);
}

NamedCellStylesDialog::~NamedCellStylesDialog() = default;

nlohmann::json NamedCellStylesDialog::answers(const std::string& button) const {
  // The name is passed on as typed, untrimmed and possibly empty, whichever button was pressed.
  nlohmann::json answers = {{"button", button}, {"New style name", name->text().toStdString()}};
  if (hasSaved_) answers["Saved cell style"] = saved->currentText().toStdString();
  return answers;
}

std::optional<nlohmann::json> NamedCellStylesDialog::run() {
  // Cleared on each run so that a button from an earlier showing cannot be reported again.
  pressed_.clear();
  // Both conditions matter: a dialog accepted by some way other than the two action buttons has no
  // recorded name and counts as cancelled.
  if (dialog_->exec() != QDialog::Accepted || pressed_.empty()) return std::nullopt;
  return answers(pressed_);
}

}  // namespace tarnell
