/*
 * Extends a message box with two inputs, a menu of destination sheets and a field for one cell,
 * and turns them into a JSON object of arguments. The constructor fills both inputs and sets them
 * into the box's own grid. Once the box has closed, answer() reads them together with the pressed
 * button. destinationRefusal() looks at the cell text alone, so it does not depend on a button
 * having been pressed.
 */
#include "structure/ui/MoveSelectionForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "structure/StructureCommands.h"

namespace tarnell {

MoveSelectionForm::MoveSelectionForm(QWidget* parent, const Workbook& book, const std::string& shownSheetID,
                                     const MergeRange& range)
    : QMessageBox(parent) {
  setText(QStringLiteral("Move Selection"));
  setInformativeText(QString::fromStdString(moveSelectionInformation(range)));
  auto* rows = new QWidget(this);
  auto* form = new QFormLayout(rows);
  form->setContentsMargins(0, 0, 0, 0);
  sheets_ = new QComboBox(rows);
  sheets_->setObjectName(QStringLiteral("destinationSheetMenu"));
  std::string shownName;
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == shownSheetID) shownName = sheet.name;
  int chosen = 0;
  for (const std::string& name : destinationSheetNames(book)) {
    // count() is read before addItem, so it is the index this name is about to get: for the third
    // name in the list it is 2. If no name matches, chosen stays 0 and the first entry is
    // selected.
    if (name == shownName) chosen = sheets_->count();
    sheets_->addItem(QString::fromStdString(name));
  }
  sheets_->setCurrentIndex(chosen);
  cell_ = new QLineEdit(QString::fromStdString(cellKey(range.start)), rows);
  cell_->setObjectName(QStringLiteral("topLeftCellField"));
  form->addRow(QStringLiteral("Destination worksheet"), sheets_);
  form->addRow(QStringLiteral("Top-left cell"), cell_);
  rows->setFixedHeight(80);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(rows, grid->rowCount(), 0, 1, grid->columnCount());
  QPushButton* apply = addButton(QStringLiteral("Apply"), QMessageBox::AcceptRole);
  addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  setDefaultButton(apply);
}

nlohmann::json MoveSelectionForm::answer() const {
  nlohmann::json args = nlohmann::json::object();
  if (const QAbstractButton* pressed = clickedButton()) args["button"] = pressed->text().toStdString();
  args["Destination worksheet"] = sheets_->currentText().toStdString();
  args["Top-left cell"] = cell_->text().toStdString();
  return args;
}

std::optional<std::string> MoveSelectionForm::destinationRefusal() const {
  // The outcome holds either an address or an error. The address itself is dropped here, and only
  // the error's message is passed on.
  const Outcome<Address> cell = readDestinationCell(cell_->text().toStdString());
  if (cell) return std::nullopt;
  return cell.error().message;
}

}  // namespace tarnell
