/*
 * Builds a modal form with a content list and a transpose box, and turns its state into the JSON
 * that a command takes as its arguments. The constructor fills both controls and wires the buttons
 * to accept and reject. ask() runs the form and reads answers() only after acceptance, so
 * cancelling or closing it gives nullopt and no JSON at all.
 */
#include "data-tools/ui/PasteSpecialDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data-tools/ClipboardCommands.h"
#include "data-tools/PasteCells.h"

namespace tarnell {

PasteSpecialDialog::PasteSpecialDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Paste Special"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* message = new QLabel(QStringLiteral("Paste Special"), this);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  auto* informative = new QLabel(QString::fromUtf8("Relative formula references move with each cell. Absolute references "
                                                   "stay fixed. Values and formulas keep the destination\u2019s formatting."),
                                 this);
  informative->setWordWrap(true);
  layout->addWidget(informative);

  auto* accessory = new QWidget(this);
  auto* stack = new QVBoxLayout(accessory);
  stack->setSpacing(12);
  stack->setAlignment(Qt::AlignLeft);
  content_ = new QComboBox(accessory);
  // answers() casts the chosen row straight to PasteMode, so this list must keep the enum's
  // numeric order starting from 0. A mode put in the wrong place would show one name and paste as
  // another.
  for (PasteMode mode : {PasteMode::cellsAndFormatting, PasteMode::values, PasteMode::formulasAndValues,
                         PasteMode::formatting})
    content_->addItem(QString::fromUtf8(pasteModeTitle(mode)));
  content_->setCurrentIndex(0);
  content_->setAccessibleName(QString::fromUtf8(kPasteSpecialModeField));
  transpose_ = new QCheckBox(QString::fromUtf8(kPasteSpecialTransposeField), accessory);
  stack->addWidget(content_);
  stack->addWidget(transpose_);
  accessory->setFixedWidth(300);
  layout->addWidget(accessory);

  auto* buttons = new QDialogButtonBox(this);
  paste_ = buttons->addButton(QStringLiteral("Paste"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  paste_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

nlohmann::json PasteSpecialDialog::answers() const {
  const int index = content_->currentIndex();
  // The index is -1 when nothing is selected; that and a row past 3 fall back to cells and
  // formatting. Row 1, for example, becomes the mode whose value is 1. The bound 3 has to grow
  // with the list, or a fifth row would also take the fallback.
  const PasteMode mode = index >= 0 && index <= 3 ? static_cast<PasteMode>(index) : PasteMode::cellsAndFormatting;
  return nlohmann::json{{kPasteSpecialModeField, pasteModeTitle(mode)},
                        {kPasteSpecialTransposeField, transpose_->isChecked()},
                        {"button", "Paste"}};
}

std::optional<nlohmann::json> PasteSpecialDialog::ask(QWidget* parent) {
  PasteSpecialDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.answers();
}

}  // namespace tarnell
