// The table commands' dialogs, asked before they run: Table…, Calculated Table Column… and the
// active column's filter. A command that would refuse (no table at the active cell) runs on an
// "Apply" alone, so its sentence is shown.
#include <QMessageBox>

#include <algorithm>
#include <variant>

#include "commands/ui/CommandDialogs.h"
#include "tables/TableLayout.h"
#include "tables/TableRecords.h"
#include "tables/ui/CalculatedColumnDialog.h"
#include "tables/ui/ColumnFilterDialog.h"
#include "tables/ui/TableDialog.h"

namespace tarnell {
namespace {

const SpreadsheetTable* tableDialogTable(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return sheet ? tableAtCell(*sheet, context.selection.head.row, context.selection.head.col) : nullptr;
}

std::string tableDialogRangeText(const Selection& s) {
  const Address start{std::min(s.anchor.row, s.head.row), std::min(s.anchor.col, s.head.col)};
  const Address end{std::max(s.anchor.row, s.head.row), std::max(s.anchor.col, s.head.col)};
  return cellKey(start) + ":" + cellKey(end);
}

const nlohmann::json kTableDialogApplyAlone = {{"button", "Apply"}};

}  // namespace

void registerTableCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showTable:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    if (!context.book) return std::nullopt;
    return TableDialog::ask(tableDialogTable(context), defaultTableName(*context.book),
                            tableDialogRangeText(context.selection), parent);
  });
  dialogs.add("calculatedTableColumn:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    const SpreadsheetTable* table = tableDialogTable(context);
    const Sheet* sheet = context.sheet();
    if (!table || !sheet) return kTableDialogApplyAlone;
    const std::int64_t column = context.selection.head.col - table->range.start.col;
    const std::string first = sheet->cellAt(tableFirstRecordRow(*table), context.selection.head.col).input;
    CalculatedColumnDialog dialog(*table, column, first, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.answers();
  });
  dialogs.add("filterActiveTableColumn:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    const SpreadsheetTable* table = tableDialogTable(context);
    if (!table || !context.book) return kTableDialogApplyAlone;
    const std::int64_t column = context.selection.head.col - table->range.start.col;
    auto read = distinctFilterValues(column, *table, context.sheetID, *context.book);
    if (const Refusal* refused = std::get_if<Refusal>(&read)) {
      QMessageBox::warning(parent, QString(), QString::fromStdString(refused->message));
      return std::nullopt;
    }
    std::vector<std::string> values;
    if (auto* listed = std::get_if<std::vector<std::string>>(&read)) values = std::move(*listed);
    ColumnFilterDialog dialog(*table, column, std::move(values), {}, context.editGeneration, parent);
    dialog.exec();
    if (dialog.pressed() == "Cancel") return std::nullopt;
    return dialog.answers(dialog.pressed());
  });
}

}  // namespace tarnell
