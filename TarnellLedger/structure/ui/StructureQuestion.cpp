/*
 * Makes three kinds of message box through one private constructor, which sets the texts, adds the
 * accept button as the default and then adds Cancel. The static functions only build the box: the
 * caller runs it, reads answer() after it has closed, and owns the returned object alongside any
 * Qt parent. Only the rename question creates a field, and answer() uses that pointer to decide
 * whether to include a name.
 */
#include "structure/ui/StructureQuestion.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "structure/StructureCommands.h"

namespace tarnell {

StructureQuestion::StructureQuestion(QWidget* parent, const QString& message, const QString& information,
                                     const QString& accept)
    : QMessageBox(parent) {
  setText(message);
  setInformativeText(information);
  QPushButton* first = addButton(accept, QMessageBox::AcceptRole);
  addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  setDefaultButton(first);
}

StructureQuestion* StructureQuestion::rowColumnDelete(QWidget* parent, bool rows, std::int64_t count) {
  return new StructureQuestion(parent, QString::fromStdString(rowColumnDeleteQuestion(rows, count)),
                               QString::fromStdString(rowColumnDeleteInformation(rows)),
                               rows ? QStringLiteral("Delete Rows") : QStringLiteral("Delete Columns"));
}

StructureQuestion* StructureQuestion::sheetRename(QWidget* parent, const std::string& currentName) {
  auto* question = new StructureQuestion(parent, QString::fromUtf8(kRenameSheetMessage),
                                         QString::fromUtf8(kRenameSheetInformation), QStringLiteral("Rename"));
  question->field_ = new QLineEdit(QString::fromStdString(currentName), question);
  question->field_->setFixedSize(272, 24);
  question->field_->setObjectName(QStringLiteral("sheetNameField"));
  // Under the texts and above the buttons, where the answer is read before it is confirmed:
  // the buttons move down a row and the field takes theirs, lined up with the texts.
  auto* grid = qobject_cast<QGridLayout*>(question->layout());
  auto* buttons = question->findChild<QDialogButtonBox*>();
  // indexOf gives -1 when the button box is not directly in this grid. A missing grid or button
  // box gives the same value, so one test covers all three cases.
  const int at = grid && buttons ? grid->indexOf(buttons) : -1;
  if (at < 0) {
    if (grid) grid->addWidget(question->field_, grid->rowCount(), 0, 1, grid->columnCount());
    return question;
  }
  int row = 0, column = 0, rows = 0, columns = 0;
  // The position has to be read before removeWidget, because the index means nothing once the item
  // has left the grid. Removal ends only the layout's hold on the buttons; they stay children of
  // the box.
  grid->getItemPosition(at, &row, &column, &rows, &columns);
  grid->removeWidget(buttons);
  // The last column is taken as the one holding the texts: with 3 columns this is 2, with a single
  // column 0.
  const int textColumn = grid->columnCount() > 1 ? grid->columnCount() - 1 : 0;
  grid->addWidget(question->field_, row, textColumn, 1, 1);
  // If the buttons were in row 2, the field now has row 2 and the buttons row 3, with their column
  // and spans unchanged.
  grid->addWidget(buttons, row + 1, column, rows, columns);
  return question;
}

StructureQuestion* StructureQuestion::sheetDelete(QWidget* parent, const std::string& sheetName) {
  return new StructureQuestion(parent, QString::fromStdString(sheetDeleteQuestion(sheetName)),
                               QString::fromUtf8(kSheetDeleteInformation), QStringLiteral("Delete Sheet"));
}

nlohmann::json StructureQuestion::answer() const {
  nlohmann::json args = nlohmann::json::object();
  if (const QAbstractButton* pressed = clickedButton()) args["button"] = pressed->text().toStdString();
  if (field_) args["Name"] = field_->text().toStdString();
  return args;
}

}  // namespace tarnell
