// The data tools' dialogs: Paste Special, Remove Duplicates and Sort by Multiple Columns.
#include <optional>
#include <string>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "data-tools/DuplicateCommands.h"
#include "data-tools/SortCommands.h"
#include "data-tools/SortRecords.h"
#include "data-tools/ui/AdvancedSortForm.h"
#include "data-tools/ui/PasteSpecialDialog.h"
#include "commands/ui/DataForm.h"
#include "delimited/ImportColumnType.h"
#include <QComboBox>
#include <QLineEdit>
#include "model/Address.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

// The columns of the records the command would compare ("A,B,C"), as it chooses them itself.
std::string duplicateDialogColumns(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::string();
  // Only the columns of the range are used, so including the header rows has no effect on the
  // text.
  const RecordRange range = defaultRecordRange(*sheet, context.selection, true);
  std::string text;
  // The comma goes in front of every column but the first: c1 = 1 and c2 = 3 give "B,C,D", and a
  // single column gives just "B".
  for (std::int64_t col = range.c1; col <= range.c2; ++col) {
    if (col != range.c1) text.push_back(',');
    text += columnLetters(col);
  }
  return text;
}

}  // namespace

// Registers one function per command name. Each takes what it needs from the context passed when
// it is called, not at registration, and hands back the command's arguments as JSON, or nullopt
// when there is nothing to carry out.
void registerDataToolCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("textToColumns:", [](QWidget*, const CommandContext&) -> std::optional<nlohmann::json> {
    DataForm form(QStringLiteral("Text to Columns"),
                  QStringLiteral("Splits each selected record using CSV quoting. The preview shows overwritten "
                                 "destinations; Cancel keeps everything."));
    auto* delimiter = new QLineEdit(QStringLiteral(","));
    auto* types = new QComboBox;
    // The title shown is also what the answer carries, so the command receives this text and not
    // the enum value.
    for (ImportColumnType type : {ImportColumnType::automatic, ImportColumnType::text, ImportColumnType::number,
                                  ImportColumnType::dateISO, ImportColumnType::dateDMY, ImportColumnType::dateMDY})
      types->addItem(QString::fromUtf8(std::string(importColumnTypeTitle(type)).c_str()));
    // Index 1 is the text type, second in the list above; reordering that list would change the
    // default.
    types->setCurrentIndex(1);
    // The label shows a backslash and a t, and the same string is the key of the answer below, so
    // the two must change together. A typed \t is passed on as those two characters; nothing here
    // turns it into a tab.
    form.makeLabeledRow(QStringLiteral("Delimiter (or \\t)"), delimiter);
    form.makeLabeledRow(QStringLiteral("Result columns"), types);
    if (!form.run()) return std::nullopt;
    return nlohmann::json{{"button", "Apply"},
                          {"Delimiter (or \\t)", delimiter->text().toStdString()},
                          {"Result columns", types->currentText().toStdString()}};
  });
  dialogs.add("showPasteSpecial:", [](QWidget* parent, const CommandContext&) { return PasteSpecialDialog::ask(parent); });
  dialogs.add("removeDuplicateRecords:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    const Sheet* sheet = context.sheet();
    if (!sheet) return std::nullopt;
    // Asked before the form is built, so a selection that can't be handled gets its reason at
    // once, and the caller sees the same nullopt as for a missing sheet.
    if (std::optional<std::string> refused = duplicateRefusalBeforeAsking(*sheet, context.selection)) {
      presentAlert(*refused);
      return std::nullopt;
    }
    const bool header = duplicateHeaderByDefault(*sheet, context.selection);
    // The columns field starts with the whole width of the records, the header box with the answer
    // worked out from the selection, and case-sensitive comparison starts off.
    FieldForm form(QString::fromUtf8(kRemoveDuplicatesTitle),
                   QStringLiteral("Compares selected columns and keeps the first matching record. Hidden/filtered records "
                                  "stay in place; visible records compact within this area."),
                   {{"Comparison columns", duplicateDialogColumns(context)}},
                   {{"First record is a header", header}, {"Case-sensitive text", false}});
    return form.run();
  });
  dialogs.add("showAdvancedSort:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    const Sheet* sheet = context.sheet();
    if (!sheet) return std::nullopt;
    // This check takes the whole context, not just the sheet and selection as the duplicates check
    // does.
    if (std::optional<std::string> refused = sortRowsRefusalBeforeAsking(context)) {
      presentAlert(*refused);
      return std::nullopt;
    }
    // "Sort by" starts on the active cell's column, so an active cell at column index 2 fills in
    // "C", while the block decides which rows are named and whether a header box appears.
    AdvancedSortForm form(columnLetters(context.selection.active().col), recordBlock(*sheet, context.selection));
    return form.run();
  });
}

}  // namespace tarnell
