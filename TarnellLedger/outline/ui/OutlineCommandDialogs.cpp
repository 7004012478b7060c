// Unhide Sheet…: a pop-up of the hidden worksheets, in workbook order, the first one chosen.
// Subtotals…: the grouping column, the function, the value columns and three options.
// Remove Subtotals…: the confirmation, counting the rows that go.
// Both then do the work in the background, with a progress panel and Cancel after 0.15
// seconds, and hand the workbook to the command (PreparedWorkbooks); a cancelled run changes
// nothing.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "commands/ui/AnalysisJob.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "outline/SubtotalCommands.h"
#include "outline/Subtotals.h"
#include "structure/StructureCommands.h"

namespace tarnell {

namespace {

// Runs `work` on the command's workbook in the background and hands its result to the command.
std::optional<nlohmann::json> subtotalDialogPrepared(QWidget* parent, nlohmann::json answers,
                                                     const CommandContext& context, const char* title,
                                                     std::function<Outcome<Workbook>(const Workbook&)> work) {
  const std::shared_ptr<const Workbook> book = context.book;
  return prepareWorkbookInBackground(parent, QString::fromUtf8(title), std::move(answers), context.editGeneration,
                                     [book, work = std::move(work)] { return work(*book); });
}

std::optional<nlohmann::json> askAddSubtotals(QWidget* parent, const CommandContext& context) {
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
  CommandContext answered = context;
  answered.args = answer;
  Outcome<SubtotalOptions> read = subtotalOptionsFromAnswers(answered, *range);
  if (!read) return answer;  // the command gives the sentence
  const SubtotalOptions chosen = *read;
  const std::string sheetID = context.sheetID;
  return subtotalDialogPrepared(parent, answer, context, "Add Subtotals", [chosen, sheetID](const Workbook& book) {
    return insertSubtotals(chosen, sheetID, book);
  });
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
  const MergeRange selected = *range;
  const std::string sheetID = context.sheetID;
  return subtotalDialogPrepared(parent, nlohmann::json{{"button", "Remove Subtotals"}}, context, "Remove Subtotals",
                                [selected, sheetID](const Workbook& book) {
                                  return removeSubtotalRows(selected, sheetID, book);
                                });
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
  dialogs.add("addSubtotals:", askAddSubtotals);
  dialogs.add("removeSubtotals:", askRemoveSubtotals);
}

}  // namespace tarnell
