/*
 * Adds one row to a message box, a direction menu whose items depend on whether cells are being
 * deleted or inserted. The constructor builds the row and sets it into the box's own grid, and
 * answer() reads the pressed button and the chosen item back as JSON once the box has closed.
 */
#include "structure/ui/ShiftCellsForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "structure/StructureCommands.h"

namespace tarnell {

ShiftCellsForm::ShiftCellsForm(QWidget* parent, bool deleting, const MergeRange& range) : QMessageBox(parent) {
  setText(deleting ? QStringLiteral("Delete Cells") : QStringLiteral("Insert Cells"));
  setInformativeText(QString::fromStdString(shiftCellsInformation(range)));
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new QLabel(QStringLiteral("Direction"), row));
  direction_ = new QComboBox(row);
  direction_->setObjectName(QStringLiteral("directionMenu"));
  for (const std::string& item : shiftDirectionItems(deleting)) direction_->addItem(QString::fromStdString(item));
  direction_->setCurrentIndex(0);
  line->addWidget(direction_, 1);
  row->setFixedHeight(40);
  // rowCount() is one past the last row index, so the row lands below what is already laid out and
  // spans the full width.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(row, grid->rowCount(), 0, 1, grid->columnCount());
  QPushButton* apply = addButton(QStringLiteral("Apply"), QMessageBox::AcceptRole);
  addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  setDefaultButton(apply);
}

nlohmann::json ShiftCellsForm::answer() const {
  nlohmann::json args = nlohmann::json::object();
  if (const QAbstractButton* pressed = clickedButton()) args["button"] = pressed->text().toStdString();
  args["Direction"] = direction_->currentText().toStdString();
  return args;
}

}  // namespace tarnell
