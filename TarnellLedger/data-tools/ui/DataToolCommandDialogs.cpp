// The data tools' dialogs: Paste Special, Remove Duplicates and Sort by Multiple Columns.
#include <optional>
#include <string>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "data-tools/DuplicateCommands.h"
#include "data-tools/SortRecords.h"
#include "data-tools/ui/AdvancedSortForm.h"
#include "data-tools/ui/PasteSpecialDialog.h"
#include "model/Address.h"

namespace tarnell {

namespace {

// The columns of the records the command would compare ("A,B,C"), as it chooses them itself.
std::string duplicateDialogColumns(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::string();
  const RecordRange range = defaultRecordRange(*sheet, context.selection, true);
  std::string text;
  for (std::int64_t col = range.c1; col <= range.c2; ++col) {
    if (col != range.c1) text.push_back(',');
    text += columnLetters(col);
  }
  return text;
}

}  // namespace

void registerDataToolCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showPasteSpecial:", [](QWidget* parent, const CommandContext&) { return PasteSpecialDialog::ask(parent); });
  dialogs.add("removeDuplicateRecords:", [](QWidget*, const CommandContext& context) {
    FieldForm form(QString::fromUtf8(kRemoveDuplicatesTitle),
                   QStringLiteral("Rows whose compared columns repeat an earlier row are removed; the first stays."),
                   {{"Comparison columns", duplicateDialogColumns(context)}},
                   {{"First record is a header", true}, {"Case-sensitive text", false}});
    return form.run();
  });
  dialogs.add("showAdvancedSort:", [](QWidget*, const CommandContext& context) {
    AdvancedSortForm form(columnLetters(context.selection.head.col));
    return form.run();
  });
}

}  // namespace tarnell
