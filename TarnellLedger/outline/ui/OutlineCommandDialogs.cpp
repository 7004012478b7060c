// Unhide Sheet…: a pop-up of the hidden worksheets, in workbook order, the first one chosen.
// Subtotals…: the grouping column, the function, the value columns and three options.
// Remove Subtotals…: the confirmation, counting the rows that go.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "outline/Subtotals.h"
#include "structure/StructureCommands.h"

namespace tarnell {

namespace {

std::optional<nlohmann::json> askAddSubtotals(const CommandContext& context) {
  Outcome<MergeRange> range = singleSelectedRectangle(context);
  // A selection the command refuses gets its sentence from the command, before any form.
  if (!range || range->start.row == range->end.row) return nlohmann::json{{"button", "Apply"}};
  DataForm form(QStringLiteral("Subtotals"),
                QStringLiteral("Include the header row in your selection. Summary rows are inserted across the "
                               "worksheet after each group; values use editable Excel SUBTOTAL formulas. One Undo "
                               "restores the operation."));
  auto* group = new QComboBox;
  for (std::int64_t col = range->start.col; col <= range->end.col; ++col)
    group->addItem(QString::fromStdString(subtotalGroupItem(col, context.shownValue(range->start.row, col))));
  auto* function = new QComboBox;
  for (const SubtotalFunctionTitle& entry : kSubtotalFunctions) function->addItem(QString::fromUtf8(entry.title));
  function->setCurrentText(QStringLiteral("Sum"));
  auto* columns = new QLineEdit(QString::fromStdString(defaultSubtotalValueColumns(
      *range, [&](std::int64_t row, std::int64_t col) { return context.shownValue(row, col); })));
  columns->setPlaceholderText(QStringLiteral("B, C"));
  form.makeLabeledRow(QStringLiteral("At each change in"), group);
  form.makeLabeledRow(QStringLiteral("Function"), function);
  form.makeLabeledRow(QStringLiteral("Value columns"), columns);
  const char* const options[] = {"Sort complete records by group first", "Include grand total and outer group",
                                 "Exclude manually hidden rows from totals"};
  std::vector<QCheckBox*> boxes;
  for (const char* title : options) {
    QCheckBox* box = makeCheckbox(QString::fromUtf8(title));
    box->setChecked(boxes.size() < 2);
    form.stack()->layout()->addWidget(box);
    boxes.push_back(box);
  }
  form.stack()->setFixedHeight(230);
  if (!form.run()) return std::nullopt;
  nlohmann::json answer{{"button", "Apply"},
                        {"At each change in", group->currentText().toStdString()},
                        {"Function", function->currentText().toStdString()},
                        {"Value columns", columns->text().toStdString()}};
  for (std::size_t k = 0; k < boxes.size(); ++k) answer[options[k]] = boxes[k]->isChecked();
  return answer;
}

std::optional<nlohmann::json> askRemoveSubtotals(QWidget* parent, const CommandContext& context) {
  Outcome<MergeRange> range = singleSelectedRectangle(context);
  const Sheet* sheet = context.sheet();
  const std::size_t count = range && sheet ? removableSubtotalRows(*range, *sheet).size() : 0;
  // Nothing to remove: the command says so.
  if (count == 0) return nlohmann::json{{"button", "Cancel"}};
  QMessageBox question(parent);
  question.setText(QString::fromStdString(removeSubtotalsQuestion(count)));
  question.setInformativeText(QString::fromStdString(removeSubtotalsInformation(*range)));
  QPushButton* remove = question.addButton(QStringLiteral("Remove Subtotals"), QMessageBox::AcceptRole);
  question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  question.setDefaultButton(remove);
  question.exec();
  if (question.clickedButton() != remove) return std::nullopt;
  return nlohmann::json{{"button", "Remove Subtotals"}};
}

}  // namespace

void registerOutlineCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("unhideSheet:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    if (!context.book) return std::nullopt;
    auto* sheets = new QComboBox;
    for (const Sheet& sheet : context.book->sheets)
      if (sheet.hidden.value_or(false)) sheets->addItem(QString::fromStdString(sheet.name));
    // With nothing hidden the command itself says so in the status line; no dialog opens.
    if (sheets->count() == 0) {
      delete sheets;
      return nlohmann::json{{"button", "Cancel"}};
    }
    DataForm form(QStringLiteral("Unhide Worksheet"), QStringLiteral("Choose a hidden worksheet."));
    form.makeLabeledRow(QStringLiteral("Worksheet"), sheets);
    if (!form.run()) return std::nullopt;
    return nlohmann::json{{"button", "Apply"}, {"Worksheet", sheets->currentText().toStdString()}};
  });
  dialogs.add("addSubtotals:",
              [](QWidget*, const CommandContext& context) { return askAddSubtotals(context); });
  dialogs.add("removeSubtotals:", askRemoveSubtotals);
}

}  // namespace tarnell
