// The formatting commands' dialogs: Format Cells, Custom Number Format, Borders and Reusable
// Cell Styles, each opened on the active cell's current formatting.
#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "commands/ui/CommandDialogs.h"
#include "formatting-commands/ui/BordersDialog.h"
#include "formatting-commands/ui/CustomNumberFormatDialog.h"
#include "formatting-commands/ui/FormatCellsDialog.h"
#include "formatting/StyleCommands.h"
#include "formatting/ui/NamedCellStylesDialog.h"
#include "model/Workbook.h"

namespace tarnell {

namespace {

// The active cell's style, or the default one when there is no sheet.
CellStyle formattingDialogActiveStyle(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CellStyle{};
  return sheet->cellAt(context.selection.head.row, context.selection.head.col).style();
}

}  // namespace

void registerFormattingCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("formatCells:", [](QWidget*, const CommandContext& context) {
    const CellStyle style = formattingDialogActiveStyle(context);
    std::string color = kFormatCellsDefaultBorderColor;
    if (style.borders && style.borders->bottom) color = style.borders->bottom->color;
    FormatCellsDialog dialog(QColor(QString::fromStdString(color)));
    return dialog.run();
  });
  dialogs.add("customNumberFormat:", [](QWidget*, const CommandContext& context) {
    CustomNumberFormatDialog dialog(formattingDialogActiveStyle(context).numberCode);
    return dialog.run();
  });
  dialogs.add("detailedBorders:", [](QWidget*, const CommandContext&) {
    BordersDialog dialog;
    return dialog.run();
  });
  dialogs.add("namedCellStyles:", [](QWidget*, const CommandContext& context) {
    std::vector<std::string> names;
    if (context.book && context.book->cellStyles) {
      for (const NamedCellStyle& saved : *context.book->cellStyles) names.push_back(saved.name);
    }
    NamedCellStylesDialog dialog(names);
    return dialog.run();
  });
}

}  // namespace tarnell
